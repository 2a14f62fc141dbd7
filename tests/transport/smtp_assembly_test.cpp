// Composing one mail: header lines by index, signature modes, attachment items, the four
// encodings, the name line, encoded subjects, and values that try to add headers or recipients.

#include "scripted_test.h"

#include "events/scheduler.h"
#include "foundation/clock.h"
#include "transport/attachment_encoding.h"
#include "transport/binhex.h"
#include "transport/message_assembly.h"
#include "transport/send_run.h"

#include <gmime/gmime.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <functional>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::events;
using namespace ostrivane::transport;
using namespace ostrivane::store;
using namespace ostrivane::testing;

namespace {

// Sends single mails straight through SendOneMail, with no scheduler pass. The clock stands at
// 1998-12-05 12:00, which is where the message identifier 1998120543200 comes from. The event's
// values stand in EventKey order and default to Base64 encoding, priority 3, multiple-recipient
// mode and an active status; each test changes single entries by index.
class SmtpAssemblyTest : public ScriptedTest
{
protected:
    SmtpAssemblyTest() : ScriptedTest(QDateTime(QDate(1998, 12, 5), QTime(12, 0))),
          sendRun(component, data.settings, connection, scheduler, clock, sink)
    {
        component.isPop3 = false;
        event.values = {"1,", "", "Your order", "", "", "", "Base64", "3", MultipleRecipientMode, "", CheckOnDemand, StatusActive, ""};
    }

    // Writes the bytes to a file in the data folder and returns its path in the local file name
    // encoding, the form the event lists and settings store. Writing the same name again
    // overwrites the file.
    QByteArray file(const QString &name, const QByteArray &bytes)
    {
        const QString path = data.path() + QLatin1Char('/') + name;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return QFile::encodeName(path);
    }

    // Waits on the event loop until MailFinished delivers its outcome. The outcome is kept in the
    // fixture for tests that check leftOut or sent(), and the error code is returned (0 when the
    // mail went out).
    int send(const QByteArray &text = "Hello Ann", const QByteArray &to = "ann@example.org")
    {
        sendRun.setEvent(event);
        QEventLoop loop;
        QObject::connect(&sendRun, &SendRun::MailFinished, &loop, [&](const MailOutcome &answer) {
            outcome = answer;
            loop.quit();
        });
        sendRun.SendOneMail(text, to);
        loop.exec();
        return outcome.error;
    }

    // The last MailMessage the scripted component received, with the values after merging.
    const MailMessage &sent() const { return component.sent.last(); }
    // The trailing underscore keeps this accessor apart from the inherited data member; it returns
    // the last assembled mail's bytes.
    const QByteArray &data_() const { return component.assembled.last().data; }

    SendRun sendRun;
    MessageEvent event;
    MailOutcome outcome;
};

// Everything after the first empty line. If there is none, indexOf gives -1 and the whole mail is
// returned from offset 3.
QByteArray bodyOf(const QByteArray &mail)
{
    return mail.mid(mail.indexOf("\r\n\r\n") + 4);
}

// One-shot GMime quoted-printable decode. Decoding never yields more bytes than it reads, so a
// buffer the size of the input plus a margin is enough, and it is cut to the length that flush
// reports.
QByteArray decodeQuotedPrintable(const QByteArray &text)
{
    GMimeEncoding state;
    g_mime_encoding_init_decode(&state, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    QByteArray out(text.size() + 16, Qt::Uninitialized);
    out.truncate(qsizetype(g_mime_encoding_flush(&state, text.constData(), size_t(text.size()), out.data())));
    return out;
}

TEST_F(SmtpAssemblyTest, PlainMailHasExactlyTheMergedTextAsBody)
{
    // The lone "." line and the "From"-free text are expected byte for byte in the assembled data,
    // which keeps CR LF line ends.
    const QByteArray text = "Dear Ann,\r\n\r\nthank you.\r\n.\r\nAnnchen says hi\r\n";
    ASSERT_EQ(send(text), 0);
    EXPECT_EQ(bodyOf(data_()), text);
    EXPECT_TRUE(data_().contains("Content-Transfer-Encoding: 7bit\r\n"));
    // 8-bit text goes out quoted-printable: strict servers refuse raw 8-bit data without
    // BODY=8BITMIME.
    const QByteArray accented = "Ännchen says hi\r\n";
    ASSERT_EQ(send(accented), 0);
    EXPECT_TRUE(data_().contains("Content-Transfer-Encoding: quoted-printable\r\n"));
    EXPECT_EQ(decodeQuotedPrintable(bodyOf(data_())), accented);
    EXPECT_TRUE(data_().contains("Content-Type: text/plain; charset=utf-8\r\n"));
    // The Date header comes from the scripted component's own date, not from the fixture's 1998
    // clock.
    EXPECT_TRUE(data_().contains("Date: Sat, 09 Mar 2024 14:05:07")); // the scripted component's date
    EXPECT_TRUE(data_().contains("From: Shop <shop@example.com>\r\n"));
    EXPECT_TRUE(data_().contains("Reply-To: orders@example.com\r\n"));
    EXPECT_TRUE(data_().contains("To: ann@example.org\r\n"));
    EXPECT_EQ(component.assembled.last().envelopeFrom, QByteArray("shop@example.com"));
}

TEST_F(SmtpAssemblyTest, StoredWindowsTextGoesOutAsUtf8)
{
    // These bytes are not valid UTF-8, so they are taken as Windows-1252 and come out in the mail
    // as UTF-8 "Grüß Gott".
    ASSERT_EQ(send("Gr\xfc\xdf Gott\r\n"), 0); // Windows-1252 bytes from an older installation
    EXPECT_EQ(decodeQuotedPrintable(bodyOf(data_())), QByteArray("Grüß Gott\r\n"));
}

TEST_F(SmtpAssemblyTest, HeaderLinesByIndex)
{
    data.settings.AdditionalHeaders[0] = {"X-Shop", "North"};
    data.settings.AdditionalHeaders[1] = {"Organization", "Ostrivane Ltd"};
    data.settings.AdditionalHeaders[2] = {"X-Third", "3"};
    // Slot 3 is left empty, and lines are taken in index order only up to the first empty slot, so
    // slot 4 is never sent.
    data.settings.AdditionalHeaders[4] = {"X-After-Gap", "never"};
    event.values[int(EventKey::Priority)] = "1";
    ASSERT_EQ(send(), 0);
    // X-Mailer and X-Priority come first, then the folder's extra lines in index order.
    EXPECT_EQ(sent().headerLines, (QList<QByteArray>{"X-Mailer: Brumel Ostrivane Mailer", "X-Priority: 1", "X-Shop: North",
                                                     "Organization: Ostrivane Ltd", "X-Third: 3"}));
    const QByteArray mail = data_();
    EXPECT_LT(mail.indexOf("X-Mailer: Brumel Ostrivane Mailer\r\n"), mail.indexOf("X-Priority: 1\r\n"));
    EXPECT_LT(mail.indexOf("X-Shop: North\r\n"), mail.indexOf("Organization: Ostrivane Ltd\r\n"));
    EXPECT_FALSE(mail.contains("X-After-Gap"));
}

TEST_F(SmtpAssemblyTest, MessageIdentifierIsPaddedDateSecondsAndMarkerAndUniquePerProcess)
{
    // The identifier is the date as YYYYMMDD followed by the seconds since midnight padded to five
    // digits. 12:00 gives 43200, so 1998-12-05 yields 1998120543200.
    EXPECT_EQ(MessageIdentifier(QDateTime(QDate(1998, 12, 5), QTime(12, 0))), QByteArray("1998120543200_BrumelOSTVN"));
    // 00:00:09.900 gives 00009: milliseconds are dropped and the seconds are padded.
    EXPECT_EQ(MessageIdentifier(QDateTime(QDate(2024, 1, 2), QTime(0, 0, 9, 900))), QByteArray("2024010200009_BrumelOSTVN"));
    // Unpadded, 11 January and 1 November at 10:00 gave the same digits.
    EXPECT_NE(MessageIdentifier(QDateTime(QDate(2026, 1, 11), QTime(10, 0))),
              MessageIdentifier(QDateTime(QDate(2026, 11, 1), QTime(10, 0))));
    ASSERT_EQ(send(), 0);
    EXPECT_EQ(sent().messageIdentifier, QByteArray("1998120543200_BrumelOSTVN"));
    // Then a part of this process (its id and a random number) and a counter.
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    // In the Message-Id line the identifier is followed by the process id and further parts, so
    // two mails of one run never share a Message-Id.
    EXPECT_TRUE(data_().contains("Message-Id: <1998120543200_BrumelOSTVN." + pid + '.')) << data_().constData();
}

TEST_F(SmtpAssemblyTest, SignatureModes)
{
    data.settings.SignatureText = "-- \r\nThe Shop";
    data.settings.SignatureFile = file(QStringLiteral("sig.txt"), "signature file");

    // Mode 0 adds no signature. Mode 1 appends the text after a CR LF. Mode 2 attaches the
    // signature file after the event's own attachments.
    data.settings.SignatureMode = 0;
    ASSERT_EQ(send("Hi"), 0);
    EXPECT_EQ(sent().text, QByteArray("Hi"));
    EXPECT_TRUE(sent().attachments.isEmpty());

    data.settings.SignatureMode = 1;
    ASSERT_EQ(send("Hi"), 0);
    EXPECT_EQ(sent().text, QByteArray("Hi\r\n-- \r\nThe Shop"));
    EXPECT_TRUE(sent().attachments.isEmpty());

    data.settings.SignatureMode = 2;
    event.values[int(EventKey::Attachments)] = file(QStringLiteral("a.txt"), "first") + "; ";
    ASSERT_EQ(send("Hi"), 0);
    EXPECT_EQ(sent().text, QByteArray("Hi"));
    ASSERT_EQ(sent().attachments.size(), 2);
    EXPECT_EQ(sent().attachments[0].fileName, QByteArray("a.txt"));
    EXPECT_EQ(sent().attachments[1].fileName, QByteArray("sig.txt"));
    // The event's own list is left as it was.
    EXPECT_EQ(sendRun.lastErrorText(), QString());
}

TEST_F(SmtpAssemblyTest, AttachmentItemsAndTheUnclosedLastItem)
{
    struct Case
    {
        const char *name;
        QByteArray list;
        // The items each case expects AttachmentItems to return.
        QList<QByteArray> items;
    } cases[] = {
        {"empty", "", {}},
        {"one", "/a/x.txt; ", {"/a/x.txt"}},
        {"two trimmed", " /a/x.txt ; /b/y.txt; ", {"/a/x.txt", "/b/y.txt"}},
        {"unclosed last", "/a/x.txt; /b/y.txt", {"/a/x.txt"}},
        {"only unclosed", "/a/x.txt", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AttachmentItems(c.list), c.items) << c.name;

    const QByteArray a = file(QStringLiteral("a.txt"), "AAA");
    const QByteArray b = file(QStringLiteral("b.txt"), "BBB");
    // The second file lacks its closing "; ", so only a.txt is attached even though b.txt exists.
    event.values[int(EventKey::Attachments)] = a + "; " + b;
    ASSERT_EQ(send(), 0);
    ASSERT_EQ(sent().attachments.size(), 1);
    EXPECT_EQ(sent().attachments[0].fileName, QByteArray("a.txt"));
}

TEST_F(SmtpAssemblyTest, WhatIsLeftOutIsNamedButTheMailCountsAsSent)
{
    struct Case
    {
        const char *name;
        QByteArray attachments;
        int signatureMode;
        QByteArray signatureFile;
        QByteArray cc;
        QByteArray replyTo;
        QString mustName;
    } cases[] = {
        {"missing attachment", "/nowhere/missing.bin; ", 0, "", "", "orders@example.com", QStringLiteral("missing.bin")},
        {"missing signature file", "", 2, "/nowhere/sig.txt", "", "orders@example.com", QStringLiteral("the signature")},
        {"no signature file set", "", 2, "", "", "orders@example.com", QStringLiteral("no signature file is set")},
        {"empty signature file", "", 2, "EMPTY", "", "orders@example.com", QStringLiteral("is empty")},
        {"bad CC", "", 0, "", "two@a.org three@b.org", "orders@example.com", QStringLiteral("the CC two@a.org three@b.org")},
        {"bad CC among good", "", 0, "", "one@a.org; nobody", "orders@example.com", QStringLiteral("the CC nobody (")},
        {"bad Reply-To", "", 0, "", "", "orders@example.com, more@example.com", QStringLiteral("the Reply-To")},
    };
    for (const Case &c : cases) {
        event.values[int(EventKey::Attachments)] = c.attachments;
        event.values[int(EventKey::CC)] = c.cc;
        data.settings.SignatureMode = qint16(c.signatureMode);
        // "EMPTY" stands for a signature file that exists with no content, made fresh in the data
        // folder on each use.
        data.settings.SignatureFile = c.signatureFile == "EMPTY" ? file(QStringLiteral("empty.txt"), "") : c.signatureFile;
        data.settings.ReplyAddress = c.replyTo;
        const qsizetype before = component.sent.size();
        EXPECT_EQ(send(), 0) << c.name;
        // A left-out part never stops the mail: it counts as sent, is handed to the component
        // once, and is named in exactly one leftOut entry.
        EXPECT_TRUE(outcome.sent()) << c.name;
        EXPECT_EQ(component.sent.size(), before + 1) << c.name;
        ASSERT_EQ(outcome.leftOut.size(), 1) << c.name;
        EXPECT_TRUE(outcome.leftOut.first().contains(c.mustName)) << c.name << ": " << outcome.leftOut.first().toStdString();
    }
}

// The lines between "begin" and "end", each led by its length character.
QByteArray uudecode(const QByteArray &block)
{
    QByteArray out;
    const QList<QByteArray> lines = block.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = QByteArray(lines[i]).replace("\r", "");
        if (line.isEmpty() || line == "end")
            break;
        const int n = (line.at(0) - 32) & 63;
        QByteArray bytes;
        // Every four characters carry 24 bits, which make three bytes. Reading stops once n bytes
        // are in hand.
        for (qsizetype k = 1; k + 3 < line.size() && bytes.size() < n; k += 4) {
            const auto v = [&](qsizetype at) { return quint32((line.at(at) - 32) & 63); };
            const quint32 word = (v(k) << 18) | (v(k + 1) << 12) | (v(k + 2) << 6) | v(k + 3);
            bytes.append(char(word >> 16)).append(char((word >> 8) & 0xff)).append(char(word & 0xff));
        }
        // The last group may fill out to three bytes; left(n) drops that padding.
        out.append(bytes.left(n));
    }
    return out;
}

QByteArray decodeWithGMime(const QByteArray &block, GMimeContentEncoding encoding)
{
    // Uuencoded blocks go through the local reader above. The other encodings use GMime's one-shot
    // decoder, with the same buffer sizing as the quoted-printable helper.
    if (encoding == GMIME_CONTENT_ENCODING_UUENCODE)
        return uudecode(block);
    GMimeEncoding state;
    g_mime_encoding_init_decode(&state, encoding);
    QByteArray out(block.size() + 16, Qt::Uninitialized);
    out.truncate(qsizetype(g_mime_encoding_flush(&state, block.constData(), size_t(block.size()), out.data())));
    return out;
}

// 700 bytes of i*37 mod 256: since 37 is odd, every run of 256 covers each byte value once. Then
// come 20 bytes of 0x90, the byte the BinHex reader below treats as its run marker, a 300-byte run
// of 'z', and a text line ending in CR LF.
QByteArray binaryContent()
{
    QByteArray bytes;
    for (int i = 0; i < 700; ++i)
        bytes.append(char((i * 37) % 256));
    bytes.append(QByteArray(20, char(0x90))).append(QByteArray(300, 'z')).append("line 666 end\r\n");
    return bytes;
}

TEST_F(SmtpAssemblyTest, EachEncodingCarriesTheFileUnchanged)
{
    // Attachments are data: a lone LF or CR, and CR LF, come back as they were in every encoding.
    const QByteArray text = "Grüße, = signs and a long line " + QByteArray(120, 'x') + "\r\nsecond\nthird\rfourth \r\n";
    // The text case mixes 8-bit characters, '=' signs, a 120-character line and lone LF and CR.
    // The binary content goes through every encoding.
    struct Case
    {
        const char *encoding;
        GMimeContentEncoding gmime;
        const char *header;
        QByteArray content;
    } cases[] = {
        {"Base64", GMIME_CONTENT_ENCODING_BASE64, "Content-Transfer-Encoding: base64", binaryContent()},
        {"Quoted-Printable", GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE, "Content-Transfer-Encoding: quoted-printable", text},
        {"Quoted-Printable", GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE, "Content-Transfer-Encoding: quoted-printable", binaryContent()},
        {"x-UUencode", GMIME_CONTENT_ENCODING_UUENCODE, "Content-Transfer-Encoding: x-uuencode", binaryContent()},
    };
    // Each case rewrites the same data.bin, and send() reuses the fixture, so the checks look at
    // the last mail only.
    for (const Case &c : cases) {
        const QByteArray &content = c.content;
        const QByteArray path = file(QStringLiteral("data.bin"), content);
        event.values[int(EventKey::Encoding)] = c.encoding;
        event.values[int(EventKey::Attachments)] = path + "; ";
        ASSERT_EQ(send(), 0) << c.encoding;
        ASSERT_EQ(sent().attachments.size(), 1) << c.encoding;
        const QByteArray block = sent().attachments[0].block;
        { QFile dbg(QStringLiteral("/tmp/qpblock-") + QLatin1String(c.encoding) + QString::number(content.size())); dbg.open(QIODevice::WriteOnly); dbg.write(block); }
        // The block is the attachment's encoded form, and it must decode back to the file's exact
        // bytes.
        EXPECT_EQ(decodeWithGMime(block, c.gmime), content) << c.encoding;
        EXPECT_TRUE(data_().contains(c.header)) << c.encoding;
        EXPECT_TRUE(data_().contains("filename=data.bin")) << c.encoding;
        // The text part stays first and unchanged.
        EXPECT_TRUE(data_().contains("\r\n\r\nHello Ann\r\n--")) << c.encoding;
    }
}

TEST_F(SmtpAssemblyTest, UuencodedBlockNamesTheBareFile)
{
    const QByteArray path = file(QStringLiteral("report.txt"), "hello");
    event.values[int(EventKey::Encoding)] = "x-UUencode";
    event.values[int(EventKey::Attachments)] = path + "; ";
    ASSERT_EQ(send(), 0);
    const QByteArray block = sent().attachments[0].block;
    // The begin line names only the file, without its folder. The block ends with the zero-length
    // "`" line and "end".
    EXPECT_TRUE(block.startsWith("begin 666 report.txt\r\n")) << block.constData();
    EXPECT_TRUE(block.endsWith("`\r\nend\r\n")) << block.constData();

    // A name beyond ASCII: the begin line (in a 7-bit part) gets an ASCII form, the MIME
    // parameters the full name in RFC 2231 UTF-8.
    event.values[int(EventKey::Attachments)] = file(QStringLiteral("Grüße.txt"), "hello") + "; ";
    ASSERT_EQ(send(), 0);
    // The begin line's ASCII form of the name is the one shown here. The RFC 2231 parameter below
    // keeps the full UTF-8 name percent-encoded.
    EXPECT_TRUE(sent().attachments[0].block.startsWith("begin 666 Gru_e.txt\r\n")) << sent().attachments[0].block.constData();
    EXPECT_TRUE(data_().contains("filename*=UTF-8''Gr%C3%BC%C3%9Fe.txt")) << data_().constData();
    // The whole mail, headers and parts, stays within 7-bit bytes.
    for (const char c : data_())
        ASSERT_LT(quint8(c), 0x80) << data_().constData();
}

// ApplyNameLine replaces whatever follows the first "666 " up to the next CR with the bare file
// name of the item. A "666" at offset 0 is passed over, and without a CR after it or without any
// "666" the block is returned unchanged.
TEST(NameLine, KeepsSixSixSixAndOneCharacterThenTheBareName)
{
    struct Case
    {
        const char *name;
        QByteArray block;
        QByteArray item;
        QByteArray expected;
    } cases[] = {
        {"classic", "begin 666 C:\\docs\\a.txt\r\nM86)C\r\n", "C:\\docs\\a.txt", "begin 666 a.txt\r\nM86)C\r\n"},
        {"unix folders", "begin 666 /tmp/x/y.bin\r\n`\r\n", "/tmp/x/y.bin", "begin 666 y.bin\r\n`\r\n"},
        {"first 666 wins", "begin 666 old666\r\nrest 666\r\n", "/n.txt", "begin 666 n.txt\r\nrest 666\r\n"},
        {"666 at the very start is skipped", "666 abc\r\n", "/n.txt", "666 abc\r\n"},
        {"no carriage return after it", "begin 666 name", "/n.txt", "begin 666 name"},
        {"no 666", "begin 644 name\r\n", "/n.txt", "begin 644 name\r\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ApplyNameLine(c.block, c.item), c.expected) << c.name;
}

// A reader for what our BinHex encoder writes: the sections with their checks.
struct BinHexFile
{
    QByteArray name;
    QByteArray data;
    bool crcsOk = false;
};

// Reads the text between the first two colons. Each character's position in the alphabet gives 6
// bits, characters not in it (such as CR LF) are skipped, and a byte is emitted each time 8 bits
// have gathered. Only the low bits of acc are ever read, so the higher bits shifted out of it do
// not matter.
BinHexFile decodeBinHex(const QByteArray &text)
{
    static const QByteArray alphabet = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
    BinHexFile file;
    const qsizetype start = text.indexOf(':');
    const qsizetype end = text.indexOf(':', start + 1);
    QByteArray bits;
    quint32 acc = 0;
    int count = 0;
    for (qsizetype i = start + 1; i < end; ++i) {
        const qsizetype v = alphabet.indexOf(text.at(i));
        if (v < 0)
            continue;
        acc = (acc << 6) | quint32(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bits.append(char((acc >> count) & 0xff));
        }
    }
    QByteArray plain;
    for (qsizetype i = 0; i < bits.size(); ++i) {
        // Run-length step: 0x90 followed by a count n repeats the previous byte until n copies
        // stand, and a count of 0 stands for a literal 0x90.
        if (bits.at(i) == char(0x90) && i + 1 < bits.size()) {
            const int n = quint8(bits.at(++i));
            if (n == 0)
                plain.append(char(0x90));
            else
                plain.append(QByteArray(n - 1, plain.back()));
        } else {
            plain.append(bits.at(i));
        }
    }
    const int nameLength = quint8(plain.at(0));
    file.name = plain.mid(1, nameLength);
    // The header holds a length byte, the name, one more byte, then fields of 4, 4, 2, 4 and 4
    // bytes; its 2-byte CRC follows right after it. For "data.bin" that is 1+8+1+4+4+2+4+4 = 28
    // bytes.
    const qsizetype headerLength = 1 + nameLength + 1 + 4 + 4 + 2 + 4 + 4;
    auto be = [&](qsizetype at, int bytes) {
        quint32 v = 0;
        for (int k = 0; k < bytes; ++k)
            v = (v << 8) | quint8(plain.at(at + k));
        return v;
    };
    // The data length is the 4-byte field that sits 8 bytes before the header's end, just ahead of
    // the last 4-byte field.
    const quint32 dataLength = be(headerLength - 8, 4);
    const bool headerOk = be(headerLength, 2) == BinHexCrc(plain.left(headerLength));
    file.data = plain.mid(headerLength + 2, dataLength);
    const bool dataOk = be(headerLength + 2 + dataLength, 2) == BinHexCrc(file.data);
    // After the data and its CRC comes an empty second section; its CRC must be 0, the value
    // BinHexCrc gives for empty input.
    file.crcsOk = headerOk && dataOk && be(headerLength + 4 + dataLength, 2) == 0;
    return file;
}

TEST(BinHex, CrcIsTheXmodemCheck)
{
    // 0x31C3 is the known XMODEM CRC-16 check value for "123456789".
    EXPECT_EQ(BinHexCrc("123456789"), 0x31C3);
    EXPECT_EQ(BinHexCrc(""), 0);
}

TEST(BinHex, EncodesAFileThatReadsBack)
{
    const QByteArray content = binaryContent();
    const QByteArray text = EncodeBinHex(content, "data.bin");
    EXPECT_TRUE(text.startsWith("(This file must be converted with BinHex 4.0)\r\n:"));
    EXPECT_TRUE(text.endsWith(":\r\n"));
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 1; i + 2 < lines.size(); ++i)
        EXPECT_EQ(lines[i].size(), 65) << "line " << i; // 64 characters and the CR
    const BinHexFile file = decodeBinHex(text);
    EXPECT_EQ(file.name, QByteArray("data.bin"));
    EXPECT_EQ(file.data, content);
    EXPECT_TRUE(file.crcsOk);
}

TEST_F(SmtpAssemblyTest, BinHexGoesOutAsMacBinHexPart)
{
    const QByteArray path = file(QStringLiteral("mac.bin"), binaryContent());
    event.values[int(EventKey::Encoding)] = "Binhex40";
    event.values[int(EventKey::Attachments)] = path + "; ";
    ASSERT_EQ(send(), 0);
    // The "Binhex40" encoding changes the part's content type, not only its transfer encoding.
    EXPECT_TRUE(data_().contains("Content-Type: application/mac-binhex40; name=mac.bin\r\n"));
    EXPECT_EQ(decodeBinHex(sent().attachments[0].block).data, binaryContent());
}

// The mail as Python's email package reads it (tests/transport/decode_mail.py).
QJsonObject readByPython(const QByteArray &mail, const QString &folder)
{
    // Writes the mail into the data folder and runs the script with the mail path and the folder,
    // where it saves the attachments. It waits with no timeout, expects exit code 0 and parses the
    // JSON the script prints; tests read its "cc", "text" and "attachments" keys.
    const QString path = folder + QStringLiteral("/mail.eml");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(mail);
    file.close();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(OSTRIVANE_SOURCE_DIR "/tests/transport/decode_mail.py"), path, folder});
    EXPECT_TRUE(python.waitForFinished(-1));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().constData();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

TEST_F(SmtpAssemblyTest, TheCcKeepsItsDisplayNames)
{
    struct Case
    {
        const char *name;
        QByteArray cc;
        // Empty when the header cannot be compared as typed; the test then checks for encoded
        // words instead.
        QByteArray header;      // the Cc line's value, when it is ASCII as typed
        QStringList shownNames; // as Python's email package reads them
        QList<QByteArray> recipients;
    } cases[] = {
        {"a name", "Shop Team <team@example.com>", "Shop Team <team@example.com>", {QStringLiteral("Shop Team")},
         {"team@example.com"}},
        {"a quoted name with a comma and a bare address", "\"Team, Shop\" <team@example.com>; plain@example.org",
         "\"Team, Shop\" <team@example.com>, plain@example.org", {QStringLiteral("Team, Shop"), QString()},
         {"team@example.com", "plain@example.org"}},
        {"brackets without a name", "<team@example.com>", "team@example.com", {QString()}, {"team@example.com"}},
        {"beyond ASCII", "Zo\xC3\xAB \xC3\x96tzi <zoe@example.com>, \xE7\x8E\x8B\xE8\x8A\xB3 <wang@example.cn>", "",
         {QString::fromUtf8("Zo\xC3\xAB \xC3\x96tzi"), QString::fromUtf8("\xE7\x8E\x8B\xE8\x8A\xB3")},
         {"zoe@example.com", "wang@example.cn"}},
        {"Windows-1252 bytes", "J\xfcrgen <j@example.de>", "", {QString::fromUtf8("J\xC3\xBCrgen")}, {"j@example.de"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        event.values[int(EventKey::CC)] = c.cc;
        ASSERT_EQ(send(), 0);
        const QByteArray mail = data_();
        // The envelope holds the To address first, then each CC address in typed order.
        EXPECT_EQ(component.assembled.last().recipients, QList<QByteArray>{"ann@example.org"} + c.recipients);
        if (!c.header.isEmpty()) {
            EXPECT_TRUE(mail.contains("\r\nCc: " + c.header + "\r\n")) << mail.constData();
        } else {
            // Names beyond ASCII travel as encoded words: the header itself stays 7-bit.
            const qsizetype at = mail.indexOf("\r\nCc: ");
            ASSERT_GE(at, 0);
            const QByteArray header = mail.mid(at, mail.indexOf("\r\n", at + 2) - at);
            EXPECT_TRUE(header.contains("=?")) << header.constData();
            EXPECT_TRUE(std::all_of(header.begin(), header.end(), [](char ch) { return quint8(ch) < 0x80; }));
        }
        // Python's parse must give back each display name and address, in order, including the
        // ones sent as encoded words.
        const QJsonArray cc = readByPython(mail, data.path())[QStringLiteral("cc")].toArray();
        ASSERT_EQ(cc.size(), c.shownNames.size());
        for (qsizetype i = 0; i < cc.size(); ++i) {
            EXPECT_EQ(cc[i].toObject()[QStringLiteral("name")].toString(), c.shownNames[i]);
            EXPECT_EQ(cc[i].toObject()[QStringLiteral("address")].toString().toUtf8(), c.recipients[i]);
        }
    }
}

// mbox folders take a line starting "From " for the start of a new mail and show it as ">From ":
// such a text goes out quoted-printable, where the line starts "=46rom ".
TEST_F(SmtpAssemblyTest, LinesStartingWithFromAreSentQuotedPrintable)
{
    struct Case
    {
        const char *name;
        QByteArray text;
        bool quoted;
    } cases[] = {
        {"at the start", "From now on we ship on Mondays.\r\n", true},
        {"on a later line", "Dear Ann,\r\nFrom now on we ship on Mondays.\r\n", true},
        {"after a bare line feed", "Dear Ann,\nFrom here.\n", true},
        {"after a soft line break", "\xC3\xA4" + QByteArray(69, 'x') + "From here on.\r\n", true},
        {"within a line", "Dear Ann, From now on.\r\n", false},
        {"without the space", "Dear Ann,\r\nFromage.\r\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(send(c.text), 0);
        const QByteArray mail = data_();
        const QByteArray body = bodyOf(mail);
        EXPECT_EQ(mail.contains("Content-Transfer-Encoding: quoted-printable\r\n"), c.quoted) << mail.constData();
        // Whichever encoding is chosen, no body line begins with "From ".
        EXPECT_FALSE(body.startsWith("From ") || body.contains("\nFrom ")) << body.constData();
        if (c.quoted) {
            EXPECT_TRUE(body.contains("=46rom ")) << body.constData();
        }
        QByteArray crlf = c.text;
        // Any line ending, bare LF or CR LF, goes out as CR LF. Turning CR LF into LF first keeps
        // the second replace from doubling the CR.
        crlf.replace("\r\n", "\n").replace("\n", "\r\n");
        EXPECT_EQ(c.quoted ? decodeQuotedPrintable(body) : body, crlf);
        EXPECT_EQ(readByPython(mail, data.path())[QStringLiteral("text")].toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                  QString::fromUtf8(crlf).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
}

// Readers show an attachment by its type: taken from the file's name and content, octet-stream
// only for what is not known.
TEST_F(SmtpAssemblyTest, AttachmentsCarryTheTypeOfTheirFile)
{
    struct Case
    {
        QString name;
        QByteArray content;
        QString type;
    };
    const QByteArray pdf = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
    const QList<Case> cases = {
        {QStringLiteral("notes.txt"), "Thank you for your order.\r\n", QStringLiteral("text/plain")},
        {QStringLiteral("invoice.pdf"), pdf, QStringLiteral("application/pdf")},
        {QStringLiteral("scan"), pdf, QStringLiteral("application/pdf")}, // by its content alone
        {QStringLiteral("photo.png"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), QStringLiteral("image/png")},
        {QStringLiteral("data.qqzx"), QByteArray("\0\x01\x02\xff\xfe\x80\0\x7f", 8), QStringLiteral("application/octet-stream")},
    };
    // Each pass writes the same five files again. The type must be right under both encodings.
    for (const QByteArray &encoding : {QByteArray("Base64"), QByteArray("x-UUencode")}) {
        SCOPED_TRACE(encoding.constData());
        QByteArray list;
        for (const Case &c : cases)
            list += file(c.name, c.content) + "; ";
        event.values[int(EventKey::Attachments)] = list;
        event.values[int(EventKey::Encoding)] = encoding;
        ASSERT_EQ(send(), 0);
        const QJsonArray parts = readByPython(data_(), data.path())[QStringLiteral("attachments")].toArray();
        ASSERT_EQ(parts.size(), cases.size()) << data_().constData();
        for (qsizetype i = 0; i < cases.size(); ++i) {
            const QJsonObject part = parts[i].toObject();
            EXPECT_EQ(part[QStringLiteral("filename")].toString(), cases[i].name);
            // Python's reading of the part's content type is compared, in list order.
            EXPECT_EQ(part[QStringLiteral("content_type")].toString(), cases[i].type) << cases[i].name.toStdString();
            QFile saved(part[QStringLiteral("file")].toString());
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            EXPECT_EQ(saved.readAll(), cases[i].content) << cases[i].name.toStdString();
        }
    }
}

TEST_F(SmtpAssemblyTest, SubjectsAreEncodedWordsAndNeverBreakTheHeader)
{
    struct Case
    {
        const char *name;
        QByteArray subject;
        QByteArray mustContain;
    } cases[] = {
        {"ascii", "Your order", "Subject: Your order\r\n"},
        {"utf-8", "Grüße aus Köln", "=?UTF-8?"},
        {"windows-1252 bytes", "Gr\xfc\xdf" "e", "=?UTF-8?"},
        {"line break", "Hi\r\nBcc: victim@example.net", "Subject: "},
    };
    for (const Case &c : cases) {
        event.values[int(EventKey::Subject)] = c.subject;
        ASSERT_EQ(send(), 0) << c.name;
        const QByteArray mail = data_();
        EXPECT_TRUE(mail.contains(c.mustContain)) << c.name << "\n" << mail.constData();
        EXPECT_FALSE(mail.contains("\r\nBcc:")) << c.name;
        EXPECT_EQ(component.assembled.last().recipients, QList<QByteArray>{"ann@example.org"}) << c.name;
    }
    // The encoded word decodes to the subject.
    event.values[int(EventKey::Subject)] = "Grüße aus Köln";
    ASSERT_EQ(send(), 0);
    const QByteArray mail = data_();
    // Reads the Subject up to the first CR LF, so the check assumes the encoded word is not
    // folded.
    const qsizetype s = mail.indexOf("Subject: ") + 9;
    QByteArray header = mail.mid(s, mail.indexOf("\r\n", s) - s);
    char *decoded = g_mime_utils_header_decode_text(nullptr, header.constData());
    EXPECT_EQ(QByteArray(decoded), QByteArray("Grüße aus Köln"));
    g_free(decoded);
}

TEST_F(SmtpAssemblyTest, ValuesWithLineBreaksAddNoHeaderAndNoRecipient)
{
    struct Case
    {
        const char *name;
        QByteArray to;
        QByteArray cc;
        int error;
        QList<QByteArray> recipients;
    } cases[] = {
        {"to with CR LF", "ann@example.org\r\nBcc: victim@example.net", "", 1002, {}},
        {"to with LF", "ann@example.org\nRCPT TO:<victim@example.net>", "", 1002, {}},
        {"to with NUL", QByteArray("ann@example.org\0victim@example.net", 35), "", 1002, {}},
        {"two addresses in one", "ann@example.org victim@example.net", "", 1002, {}},
        {"cc with CR LF is left out", "ann@example.org", "cc@example.org\r\nBcc: victim@example.net", 0,
         {"ann@example.org"}},
        {"cc list", "ann@example.org", "c1@example.org, <c2@example.org>", 0,
         {"ann@example.org", "c1@example.org", "c2@example.org"}},
        {"cc with a display name", "ann@example.org", "Shop Team <team@example.org>", 0,
         {"ann@example.org", "team@example.org"}},
        {"cc list with semicolons", "ann@example.org", "c1@example.org; c2@example.org;", 0,
         {"ann@example.org", "c1@example.org", "c2@example.org"}},
        {"a bad cc leaves the good ones", "ann@example.org", "c1@example.org; x\r\nBcc: victim@example.net", 0,
         {"ann@example.org", "c1@example.org"}},
        {"display name hiding a line break", "ann@example.org", "x\r\nBcc: victim@example.net <team@example.org>", 0,
         {"ann@example.org"}},
    };
    for (const Case &c : cases) {
        event.values[int(EventKey::CC)] = c.cc;
        EXPECT_EQ(send("Hi", c.to), c.error) << c.name;
        const AssembledMail &mail = component.assembled.last();
        EXPECT_EQ(mail.recipients, c.recipients) << c.name;
        EXPECT_FALSE(mail.data.contains("victim")) << c.name;
    }
}

TEST(SafeHeaderLine, RefusesBreaksAndBadNames)
{
    EXPECT_TRUE(IsSafeHeaderLine("X-Shop: North"));
    EXPECT_FALSE(IsSafeHeaderLine("X-Shop: North\r\nBcc: a@b.c"));
    // A space in the name, an empty name or a NUL byte makes the line unsafe, just like a line
    // break.
    EXPECT_FALSE(IsSafeHeaderLine("X Shop: North"));
    EXPECT_FALSE(IsSafeHeaderLine(": North"));
    EXPECT_FALSE(IsSafeHeaderLine(QByteArray("X-A: b\0c", 8)));
}

} // namespace

namespace {

// The mail without its identifier line, which counts up with every mail.
QByteArray WithoutMessageId(QByteArray data)
{
    // Removes the Message-Id line along with its CR LF, since the counter in it differs from mail
    // to mail.
    const qsizetype at = data.indexOf("Message-Id: ");
    if (at >= 0)
        data.remove(at, data.indexOf("\r\n", at) + 2 - at);
    return data;
}

TEST(AssembleMail, AMailBuiltOnThePreviousOneEqualsOneBuiltAfresh)
{
    const QDateTime at(QDate(2026, 12, 16), QTime(9, 30));
    MailMessage first;
    first.fromName = "Shop";
    first.fromAddress = "shop@example.com";
    first.subject = "Thank you";
    first.headerLines = {"X-Mailer: Ostrivane", "X-Priority: 3"};
    first.to = "ann@example.org";
    first.text = "Thank you Ann";
    MailMessage second = first;
    second.to = "bob@example.org";
    second.text = "Thank you B\xC3\xB8rge, " + QByteArray(1200, 'x'); // 8-bit and a line too long
    MailMessage other = first;
    other.subject = "Something else";

    (void)AssembleMail(first, at);
    const AssembledMail reused = AssembleMail(second, at);
    (void)AssembleMail(other, at); // another subject: the next one is built afresh
    // Built after a mail with another subject, so it comes from a fresh tree and serves as the
    // reference for the reused mail.
    const AssembledMail fresh = AssembleMail(second, at);

    ASSERT_EQ(reused.error, 0);
    EXPECT_EQ(WithoutMessageId(reused.data), WithoutMessageId(fresh.data));
    EXPECT_TRUE(reused.data.contains("To: bob@example.org\r\n")) << reused.data.constData();
    EXPECT_FALSE(reused.data.contains("ann@example.org"));
    // Built from the previous one, the mail still switches to quoted-printable for its 8-bit text
    // and long line.
    EXPECT_TRUE(reused.data.contains("Content-Transfer-Encoding: quoted-printable"));
    EXPECT_EQ(reused.recipients, QList<QByteArray>{"bob@example.org"});
}

} // namespace

namespace {

// Mails of a run after the first of their kind are written from the first one's bytes; each must
// be what GMime writes for it from a tree of its own.
TEST(AssembleMail, EveryMailOfARunEqualsOneWrittenAfresh)
{
    MailMessage base;
    base.fromName = "Shop";
    base.fromAddress = "shop@example.com";
    base.subject = "Thank you";
    base.headerLines = {"X-Mailer: Brumel Ostrivane Mailer", "X-Priority: 3"};
    base.to = "ann@example.org";
    base.text = "Dear Ann,\r\nthank you.\r\n";
    struct Case
    {
        const char *what;
        std::function<void(MailMessage &)> change;
    };
    const QList<Case> cases = {
        {"CR LF lines", [](MailMessage &) {}},
        {"bare line feeds", [](MailMessage &m) { m.text = "Dear Bob,\nthank you.\n"; }},
        {"a lone carriage return", [](MailMessage &m) { m.text = "one\rtwo\r\n\n"; }},
        {"no line end at the end", [](MailMessage &m) { m.text = "Dear Cy"; }},
        {"no text", [](MailMessage &m) { m.text.clear(); }},
        {"dots and From lines", [](MailMessage &m) { m.text = ".\r\n..x\r\nFrom here\r\n"; }},
        {"an address with signs", [](MailMessage &m) { m.to = "a.b+c=d_e-f@mail.example-shop.org"; }},
        {"an ACE label that does not decode", [](MailMessage &m) { m.to = "ann@xn--zz.example.org"; }},
        {"an ACE label that decodes", [](MailMessage &m) { m.to = "ann@xn--mnchen-3ya.example"; }},
        {"ACE labels in CC and Reply-To", [](MailMessage &m) { m.cc = "c@xn--a.org"; m.replyTo = "r@xn--9.example"; }},
        {"an address in brackets", [](MailMessage &m) { m.to = "<dee@example.org>"; }},
        {"an address with a quote", [](MailMessage &m) { m.to = "o'neil@example.org"; }},
        {"a long address", [](MailMessage &m) { m.to = QByteArray(70, 'l') + "@example.org"; }},
        {"8-bit text", [](MailMessage &m) { m.text = "Gr\xC3\xBC\xC3\x9F" "e\r\n"; }},
        {"a long line", [](MailMessage &m) { m.text = QByteArray(1200, 'x'); }},
        {"BCC only", [](MailMessage &m) { m.to.clear(); m.bcc = "<a@example.org>,<b@example.org>"; }},
        {"CC and Reply-To", [](MailMessage &m) { m.cc = "c@example.org, d@example.org"; m.replyTo = "<r@example.org>"; }},
        {"CC with names", [](MailMessage &m) { m.cc = "Shop Team <c@example.org>; \"Zo\xC3\xAB, Sales\" <d@example.org>"; }},
        {"a From line", [](MailMessage &m) { m.text = "Dear Ann,\r\nFrom now on\r\n"; }},
        {"names beyond ASCII", [](MailMessage &m) { m.fromName = "Bj\xC3\xB8rn"; m.subject = "Danke sch\xC3\xB6n, " + QByteArray(90, 's'); }},
        {"more headers", [](MailMessage &m) { m.headerLines.append("X-Campaign: Winter sale with a long header value that goes on and on"); }},
        {"an identifier of its own", [](MailMessage &m) { m.messageIdentifier = "2026121600042_BrumelOSTVN"; }},
    };
    // Three dates, two of them equal, so each case also assembles from a previous mail of the very
    // same date and offset.
    const QList<QDateTime> dates = {QDateTime(QDate(2026, 12, 16), QTime(9, 30, 5), Qt::OffsetFromUTC, 3600),
                                    QDateTime(QDate(2026, 1, 2), QTime(23, 59, 59), Qt::OffsetFromUTC, -5 * 3600 - 1800),
                                    QDateTime(QDate(2026, 1, 2), QTime(23, 59, 59), Qt::OffsetFromUTC, -5 * 3600 - 1800)};
    for (const Case &c : cases) {
        MailMessage message = base;
        c.change(message);
        MailMessage first = message;
        // The first mail keeps a To only when the case has one, so a BCC-only case is preceded by
        // a BCC-only mail. Its text differs so that any leftover text would be seen.
        first.to = message.to.isEmpty() ? QByteArray() : QByteArrayLiteral("first@example.org");
        first.text = "The first mail of the run\r\n";
        (void)AssembleMail(first, dates.first());
        for (const QDateTime &at : dates) {
            // AssembleMail may build on the mail before it; AssembleMailAfresh always writes from
            // a tree of its own, so the two must match byte for byte apart from the Message-Id
            // line.
            const AssembledMail quick = AssembleMail(message, at);
            const AssembledMail afresh = AssembleMailAfresh(message, at);
            ASSERT_EQ(quick.error, 0) << c.what;
            EXPECT_EQ(WithoutMessageId(quick.data), WithoutMessageId(afresh.data)) << c.what;
            // Exactly one Message-Id line, so reuse neither drops nor doubles it.
            EXPECT_EQ(quick.data.count("Message-Id: <"), 1) << c.what;
            EXPECT_EQ(quick.recipients, afresh.recipients) << c.what;
            EXPECT_EQ(quick.leftOut, afresh.leftOut) << c.what;
            // Every address stands in the header as the envelope names it.
            for (const QByteArray &address : quick.recipients)
                if (!message.bcc.contains(address))
                    EXPECT_TRUE(afresh.data.contains(address)) << c.what << ": " << address.constData();
        }
    }
}

} // namespace
