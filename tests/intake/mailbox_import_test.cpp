/*
 * Tests the mailbox reader and the import that files the form posts found in its messages. The
 * reader is checked against cutWholeText, a plain search that starts a message at each 'To:' at a
 * line start, using chunk sizes that split that marker at varied offsets and using random texts.
 * The import tests run ImportMailbox on small mailboxes in the fixture's folder and check counts,
 * status texts, filed records and outcome messages for stopping, resuming, a structure saved
 * mid-run, read errors and over-limit messages. A large mixed mailbox is compared byte for byte
 * with filing each message alone through ParseFormPost.
 */
#include "intake/mailbox_import.h"

#include "foundation/status_sink.h"
#include "intake/form_post_parser.h"
#include "intake/mailbox_reader.h"
#include "common/intake_fixture.h"

#include <QRandomGenerator>

#include <cstring>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::intake;
using namespace ostrivane::store;
using namespace ostrivane::events;
using namespace ostrivane::test;

namespace {

using Rows = QList<QList<QByteArray>>;

// Copies each view into an owned array; a reader that fails to open yields an empty list.
QList<QByteArray> readAll(const QString &path, qsizetype chunk)
{
    MailboxReader reader(path, chunk);
    QList<QByteArray> messages;
    if (!reader.open())
        return messages;
    while (const std::optional<QByteArrayView> m = reader.next())
        messages.append(m->toByteArray());
    return messages;
}

// Messages cut by plain searches over the whole text.
QList<QByteArray> cutWholeText(const QByteArray &text)
{
    // A message starts at the '\n' before 'To:', or at byte 0 when the text begins with 'To:', and
    // runs up to the next '\nTo:'. Text before the first start is dropped, and the match is
    // case-sensitive, so 'to:' starts nothing.
    QList<QByteArray> messages;
    qsizetype at = text.startsWith("To:") ? 0 : text.indexOf("\nTo:");
    while (at >= 0) {
        // Searching from at + 1 keeps the current match from being found again.
        const qsizetype next = text.indexOf("\nTo:", at + 1);
        messages.append(text.mid(at, next < 0 ? -1 : next - at));
        at = next;
    }
    return messages;
}

class MailboxTest : public IntakeFixture
{
protected:
    // Every call writes the same 'Inbox' file, replacing what an earlier call wrote.
    QString mailbox(const QByteArray &bytes)
    {
        const QString path = dir.filePath(QStringLiteral("Inbox"));
        writeFile(path, bytes);
        return path;
    }
};

TEST_F(MailboxTest, ReaderCutsWhereTheWholeTextWouldBeCut)
{
    // The five cuts are the 'To:' line starts after the preamble, including the empty 'To:' lines
    // and those after a bare '\n'. 'to: lower' and 'X-To: y' are near misses that must not cut.
    const QByteArray text = "preamble\r\nTo: skipped? no, first\r\nname=a\r\nFrom x\r\nto: lower\r\nX-To: y\r\n"
                            "To:second\nTo:\nTo:third\r\n\r\nTo:";
    const QString path = mailbox(text);
    const QList<QByteArray> expected = cutWholeText(text);
    ASSERT_EQ(expected.size(), 5);
    // Chunks of 17, 19 and 23 bytes place '\nTo:' across chunk edges at varied offsets; 4096 is
    // larger than the whole file.
    for (qsizetype chunk : {16, 17, 19, 23, 64, 4096})
        EXPECT_EQ(readAll(path, chunk), expected) << chunk;
    // The start of the file is the start of a line.
    EXPECT_EQ(readAll(mailbox("To: at the very start\r\n\r\nTo:"), 16),
              (QList<QByteArray>{"To: at the very start\r\n\r", "\nTo:"}));
    // A file that is only 'To:' is one message; a missing file gives none.
    EXPECT_EQ(readAll(mailbox("To:"), 16), QList<QByteArray>{"To:"});
    EXPECT_TRUE(readAll(dir.filePath(QStringLiteral("missing")), 16).isEmpty());
}

TEST_F(MailboxTest, ReaderAgreesOnRandomMailboxes)
{
    // '\n' appears twice so lines start often, and the loose 'T', ':' and 'o' make partial
    // markers. Chunk sizes run from 16 to 55.
    const QByteArray alphabet = "\n\nTo:T:o\rx";
    QRandomGenerator random(1216);
    for (int round = 0; round < 200; ++round) {
        QByteArray text;
        const int length = random.bounded(300);
        for (int k = 0; k < length; ++k)
            text += alphabet[random.bounded(int(alphabet.size()))];
        const QString path = mailbox(text);
        EXPECT_EQ(readAll(path, 16 + random.bounded(40)), cutWholeText(text)) << text.toStdString();
    }
}

class RecordingSink : public StatusSink
{
public:
    // The text is stored before onText runs, so a hook that tests texts.size() sees the count
    // including this text.
    void SetStatusText(const QString &text) override
    {
        texts.append(text);
        if (onText)
            onText();
    }
    QStringList texts;
    std::function<void()> onText;
};

// The status texts, and the record number of every filing.
class RecordingProgress : public StatusTextProgress
{
public:
    RecordingProgress() : StatusTextProgress(sink) {}
    // Called once per form post with its record number, so the list shows the numbering in filing
    // order.
    void filed(const FiledFormPost &post) override { records.append(post.recordNumber); }
    RecordingSink sink;
    QList<qint64> records;
};

// Four messages, each starting at its 'To:' line: a post in '&'-joined style, a plain mail whose
// lower-case 'to:' starts nothing, a 'Name: value' post and a '(Name) value' post. Each 'From'
// line ends the message before it.
const QByteArray Mbox = "From a Mon Dec 14 10:00:00 2026\r\n"
                        "From: a@x.example\r\nTo: forms@x.example\r\nSubject: f1\r\n\r\nname=Ann&city=Paris\r\n\r\n"
                        "From b Mon Dec 14 10:01:00 2026\r\n"
                        "From: b@x.example\r\nTo: me@x.example\r\nSubject: hello\r\n\r\nto: not a start\r\n\r\n"
                        "From c Mon Dec 14 10:02:00 2026\r\n"
                        "From: c@x.example\r\nTo: forms@x.example\r\nSubject: f2\r\n\r\nName: Bob\r\nCity: Rome\r\n\r\n"
                        "From d Mon Dec 14 10:03:00 2026\r\n"
                        "From: d@x.example\r\nTo: forms@x.example\r\nSubject: f3\r\n\r\n(Name) Cy\r\n(City) Oslo\r\n";

TEST_F(MailboxTest, ImportFilesEveryFormPostAndCountsTheRest)
{
    const QString db = addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    RecordingProgress progress;
    std::atomic<bool> stop = false;
    const ImportCounts counts = ImportMailbox(mailbox(Mbox), settings, cache, clock, progress, stop);
    const RecordingSink &sink = progress.sink;
    EXPECT_EQ(counts.forms, 3);
    EXPECT_EQ(counts.others, 1);
    EXPECT_FALSE(counts.stopped);
    // The plain mail gets no record, so the three posts are numbered 1, 2 and 3.
    EXPECT_EQ(progress.records, (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(records(db), (Rows{{"Ann", "Paris"}, {"Bob", "Rome"}, {"Cy", "Oslo"}}));
    EXPECT_TRUE(cache.isEmpty());
    // One loading text, then one per message: 1 + 4 = 5 texts. Each text counts forms against the
    // messages seen so far, for example 1 of 1 after the first.
    ASSERT_EQ(sink.texts.size(), 5);
    EXPECT_EQ(sink.texts.first(), QStringLiteral("Loading Mailbox. . ."));
    EXPECT_EQ(sink.texts[1], QStringLiteral("Databased 1 form(s) of 1 message(s). Parsing. . ."));
    EXPECT_EQ(sink.texts.last(), QStringLiteral("Databased 3 form(s) of 4 message(s). Parsing. . ."));
    EXPECT_EQ(ImportCompleteText(counts), QStringLiteral("Done!\r\n\r\nProcessed 4 message(s)\r\nDatabased 3 form(s)"));
}

TEST(ImportCutsText, CountsTheCutValuesByField)
{
    ImportCounts counts;
    counts.forms = 2;
    // With no cuts the text is empty. One cut uses 'value', more use 'values', and the fields keep
    // the order of cutsByField.
    EXPECT_EQ(ImportCutsText(counts), QString());
    counts.cutValues = 1;
    counts.cutsByField = {{"Message", 1}};
    EXPECT_EQ(ImportCutsText(counts), QStringLiteral("Cut 1 value to fit (Message 1)"));
    counts.cutValues = 3;
    counts.cutsByField = {{"Message", 2}, {"Name", 1}};
    EXPECT_EQ(ImportCutsText(counts), QStringLiteral("Cut 3 values to fit (Message 2, Name 1)"));
    // The cuts line follows the counts only when there are cuts, as the complete text of the first
    // test, which lacks it, shows.
    EXPECT_EQ(ImportCompleteText(counts),
              QStringLiteral("Done!\r\n\r\nProcessed 2 message(s)\r\nDatabased 2 form(s)\r\nCut 3 values to fit (Message 2, Name 1)"));
}

TEST_F(MailboxTest, UnixLineEndsImportAlike)
{
    const QString db = addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    QByteArray lf = Mbox;
    // Every CRLF becomes a bare LF, and the records must come out the same.
    lf.replace("\r\n", "\n");
    RecordingProgress progress;
    std::atomic<bool> stop = false;
    const ImportCounts counts = ImportMailbox(mailbox(lf), settings, cache, clock, progress, stop);
    EXPECT_EQ(counts.forms, 3);
    EXPECT_EQ(records(db), (Rows{{"Ann", "Paris"}, {"Bob", "Rome"}, {"Cy", "Oslo"}}));
}

TEST_F(MailboxTest, StoppingKeepsWhatWasFiledAndClearsTheFlag)
{
    const QString db = addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    RecordingProgress progress;
    std::atomic<bool> stop = false;
    // The user presses Stop while the second message is being parsed.
    progress.sink.onText = [&] {
        if (progress.sink.texts.size() == 3)
            stop = true;
    };
    const ImportCounts counts = ImportMailbox(mailbox(Mbox), settings, cache, clock, progress, stop);
    // After two messages only Ann is filed, since the second was a plain mail. The import clears
    // the flag, so a later run is not stopped at once.
    EXPECT_TRUE(counts.stopped);
    EXPECT_EQ(counts.messages(), 2);
    EXPECT_EQ(records(db), (Rows{{"Ann", "Paris"}}));
    EXPECT_FALSE(stop.load());
    EXPECT_TRUE(cache.isEmpty());
}

TEST_F(MailboxTest, AStructureSavedDuringTheImportStopsItsOldLayoutRecords)
{
    const QString db = addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    // Another program saves a new structure once the second form post has been read.
    class SavingProgress : public RecordingProgress
    {
    public:
        void filed(const FiledFormPost &post) override
        {
            RecordingProgress::filed(post);
            // The new structure adds 'Country' after the second post is reported, while no record
            // of the run is in the file yet.
            if (records.size() == 2)
                saved = SaveStructure(folder, "Clients", {{"Name", 0}, {"City", 0}, {"Country", 0}}).ok();
        }
        QString folder;
        bool saved = false;
    } progress;
    progress.folder = settings.databasesFolder();
    std::atomic<bool> stop = false;
    const ImportCounts counts = ImportMailbox(mailbox(Mbox), settings, cache, clock, progress, stop);
    ASSERT_TRUE(progress.saved);
    // The whole run fails with StructureChanged. The posts gathered under the old layout are
    // dropped, so forms stays 0 while all 4 messages count as read, and the file holds no record.
    ASSERT_FALSE(counts.outcome.ok());
    EXPECT_EQ(counts.outcome.code(), StructureChanged);
    EXPECT_TRUE(counts.outcome.message().startsWith(
        QStringLiteral("The structure of the database 'Clients' changed while posts were being filed into it;")));
    EXPECT_TRUE(counts.outcome.message().endsWith(
        QStringLiteral("The 3 form post(s) for it read from message 1 on were not filed either.")))
        << counts.outcome.message().toStdString();
    EXPECT_EQ(counts.forms, 0);
    EXPECT_EQ(counts.messages(), 4);
    EXPECT_TRUE(records(db).isEmpty()) << "no record of the old layout in the new file";
}

TEST_F(MailboxTest, StoppedRunSaysWhereToGoOnAndFromResumesThere)
{
    const QString db = addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    RecordingProgress progress;
    std::atomic<bool> stop = false;
    progress.sink.onText = [&] {
        if (progress.sink.texts.size() == 3) // the second message is done
            stop = true;
    };
    const QString path = mailbox(Mbox);
    ImportCounts counts = ImportMailbox(path, settings, cache, clock, progress, stop);
    EXPECT_TRUE(counts.stopped);
    // nextMessage is one past the last message read: two were read, so a rerun begins at 3.
    EXPECT_EQ(counts.nextMessage, 3);
    EXPECT_EQ(records(db), (Rows{{"Ann", "Paris"}}));

    progress.sink.onText = nullptr;
    // Passing nextMessage starts there without filing the earlier messages again, and numbering
    // goes on from the file: Bob gets 2 and Cy gets 3 after Ann's 1.
    counts = ImportMailbox(path, settings, cache, clock, progress, stop, counts.nextMessage);
    EXPECT_FALSE(counts.stopped);
    EXPECT_EQ(counts.firstMessage, 3);
    EXPECT_EQ(counts.messages(), 2);
    EXPECT_EQ(counts.nextMessage, 5);
    EXPECT_EQ(records(db), (Rows{{"Ann", "Paris"}, {"Bob", "Rome"}, {"Cy", "Oslo"}}));
    EXPECT_EQ(progress.records.last(), 3);
}

// Mailboxes whose messages follow each other without the usual separators.
TEST_F(MailboxTest, EveryMessageIsFiledWithItsOwnValues)
{
    const QString db = addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    RecordingProgress progress;
    std::atomic<bool> stop = false;
    // Each value must stop at its own line: 'import0' ends before the 'From b' line, which holds
    // spaces, and 'import1' ends before the 'X-Next:1' header line.
    const QByteArray text = "To: forms@x.example\r\nSubject: first\r\n\r\nname=Ann&city=import0\r\n"
                            "From b Mon Dec 14 10:01:00 2026\r\nTo: forms@x.example\r\n\r\nname=Bob&city=import1\r\n"
                            "X-Next:1\r\nTo: forms@x.example\r\n\r\nname=Cy&city=import2";
    const ImportCounts counts = ImportMailbox(mailbox(text), settings, cache, clock, progress, stop);
    EXPECT_EQ(counts.forms, 3);
    EXPECT_EQ(records(db), (Rows{{"Ann", "import0"}, {"Bob", "import1"}, {"Cy", "import2"}}));
}

// A mailbox of every shape of post for three databases, ordinary mails, values too long for their
// slots and a message with bare line feeds; long enough that the import writes several blocks.
QByteArray MixedMailbox()
{
    QByteArray text = "preamble, not parsed\r\n";
    // 2400 messages in eight shapes. Shapes 0 to 3 go to Clients in each post style, 4 goes to
    // Feedback, 5 goes to Orders with bare line feeds, 6 is a plain mail and 7 sends a 200-byte
    // Email. Seven of every eight messages are forms, giving 2100. Shapes 2 and 7 carry over-long
    // values, so 300 of each give the 600 cuts expected below.
    for (int i = 0; i < 2400; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += "From s" + n + " Mon Dec 14 10:00:00 2026\r\nReceived: from h (h [192.0.2.1])\r\nTo: f@x.example\r\n"
                "Subject: m" + n + "\r\n\r\n";
        switch (i % 8) {
        case 0: text += "name=Ann+" + n + "&city=x%41" + n + "\r\n"; break;
        case 1: text += "Name: Bob " + n + "\r\nCity: Rome\r\n"; break;
        // 'Name : Cy' is the spaced-separator form. The City is 130 to 136 bytes long, following i
        // % 7.
        case 2: text += "Name : Cy\r\nCity : " + QByteArray(130 + i % 7, 'c') + "\r\n"; break;
        case 3: text += "(Name) Di\r\n(City) Oslo " + n + "\r\n"; break;
        case 4: text += "email=e" + n + "%40x.example&comments=Hi+" + n + "\r\n"; break;
        case 5: text += "Product: P" + n + "\nQuantity: " + n + "\n"; break; // stored on Unix
        // Holds colons, parentheses and a lower-case 'to:' line, yet it is no form and starts no
        // message.
        case 6: text += "Hello " + n + ",\r\nsee you at 10:00 (in Paris).\r\nto: not a start\r\n"; break;
        default: text += "Email: " + QByteArray(200, 'e') + "\r\nComments: long\r\n"; break;
        }
    }
    return text;
}

// Importing a mailbox files exactly what parsing each of its messages alone would, byte for
// byte, however the import gathers and writes its records.
TEST_F(MailboxTest, ImportFilesWhatParsingEachMessageFiles)
{
    const QStringList dbs = {addDatabase("Clients", {{"Name", 0}, {"City", 0}}),
                             addDatabase("Feedback", {{"Email", 1}, {"Submit", 7}, {"Comments", 0}}),
                             addDatabase("Orders", {{"Product", 0}, {"Quantity", 2}})};
    const QByteArray text = MixedMailbox();
    RecordingProgress progress;
    std::atomic<bool> stop = false;
    const ImportCounts counts = ImportMailbox(mailbox(text), settings, cache, clock, progress, stop);
    ASSERT_TRUE(counts.outcome.ok()) << counts.outcome.message().toStdString();
    QList<QByteArray> imported;
    for (const QString &db : dbs) {
        // The import's bytes are kept and its files removed, so the one-by-one run below writes
        // fresh files at the same paths.
        imported.append(readFile(RecordFilePath(db)));
        ASSERT_TRUE(QFile::remove(RecordFilePath(db)));
    }

    FormPostMatcher matcher = LoadFormPostMatcher(settings);
    AppendCache oneByOne;
    int forms = 0;
    const QList<QByteArray> messages = cutWholeText(text);
    for (const QByteArray &message : messages) {
        // Each message is parsed alone through its own cache with the same fixed clock, so the
        // times written into the records match those of the import.
        const Result<std::optional<FiledFormPost>> filed = ParseFormPost(matcher, oneByOne, message, std::nullopt, clock);
        ASSERT_TRUE(filed.ok());
        forms += filed.value().has_value();
    }
    oneByOne.clear();
    EXPECT_EQ(counts.forms, forms);
    EXPECT_EQ(counts.messages(), messages.size());
    EXPECT_EQ(counts.forms, 2100);
    EXPECT_EQ(counts.cutValues, 600);
    for (qsizetype k = 0; k < dbs.size(); ++k)
        EXPECT_TRUE(imported[k] == readFile(RecordFilePath(dbs[k]))) << dbs[k].toStdString();
    // Orders posts come from messages with i % 8 == 5, so its second record comes from message i =
    // 13: 'P13' and '13'.
    EXPECT_EQ(records(dbs[2]).value(1), (QList<QByteArray>{"P13", "13"}));
}

// Gives its bytes, then fails as a disk that cannot be read does.
class FailingDevice : public QIODevice
{
public:
    explicit FailingDevice(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    bool isSequential() const override { return true; }

protected:
    // Hands out the bytes in pieces of at most maxSize, then returns -1 with an error string on
    // each later read. Because it is sequential, the reader gets no size or seek.
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_at >= m_bytes.size()) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        const qint64 n = qMin<qint64>(maxSize, m_bytes.size() - m_at);
        std::memcpy(data, m_bytes.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_at = 0;
};

TEST_F(MailboxTest, ReadErrorEndsTheRunWithWhatWasFiled)
{
    const QString db = addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    RecordingProgress progress;
    std::atomic<bool> stop = false;
    MailboxReader reader(std::make_unique<FailingDevice>(Mbox), 64);
    const ImportCounts counts = ImportMailbox(reader, settings, cache, clock, progress, stop);
    // The fourth message, cut by the error, is not parsed.
    EXPECT_EQ(counts.messages(), 3);
    EXPECT_EQ(counts.forms, 2);
    // nextMessage is 4, the message the error cut, so a rerun would start with it. The outcome
    // names message 3 as the last one read.
    EXPECT_EQ(counts.nextMessage, 4);
    EXPECT_EQ(counts.outcome.message(), QStringLiteral("The mailbox could not be read after message 3: Input/output error"));
    EXPECT_EQ(records(db), (Rows{{"Ann", "Paris"}, {"Bob", "Rome"}}));
}

class SkipRecorder : public RecordingProgress
{
public:
    // Records each skipped message's number and byte size in the order they are reported.
    void skipped(qint64 number, qint64 size) override { skips.append({number, size}); }
    QList<std::pair<qint64, qint64>> skips;
};

TEST_F(MailboxTest, MessageOverTheLimitIsSkippedAndTheRestFiled)
{
    const QString db = addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    // Over the 200-byte limit given to the reader below.
    const QByteArray huge = "\r\nTo: f@x\r\n\r\nname=Big&city=" + QByteArray(300, 'x') + "\r\n";
    const QByteArray text = "\r\nTo: f@x\r\n\r\nname=Ann&city=Paris\r\n" + huge + "\r\nTo: f@x\r\n\r\nname=Cy&city=Oslo\r\n";
    for (qsizetype chunk : {16, 64, 4096}) {
        // No file exists before the first run, which uses chunk 16. Later runs remove it, so each
        // run starts empty.
        ASSERT_TRUE(QFile::remove(RecordFilePath(db)) || chunk == 16);
        SkipRecorder progress;
        std::atomic<bool> stop = false;
        MailboxReader reader(mailbox(text), chunk, 200);
        const ImportCounts counts = ImportMailbox(reader, settings, cache, clock, progress, stop);
        EXPECT_EQ(counts.forms, 2) << chunk;
        EXPECT_EQ(counts.others, 1) << chunk;
        EXPECT_EQ(counts.tooLarge, 1) << chunk;
        // Message 2 runs from huge's '\n' to the '\r' of the next '\r\nTo:'. It loses huge's
        // leading '\r' and gains that one, so its size equals huge.size(). It counts as an other
        // message as well as too large.
        EXPECT_EQ(progress.skips, (QList<std::pair<qint64, qint64>>{{2, huge.size()}})) << chunk;
        EXPECT_EQ(records(db), (Rows{{"Ann", "Paris"}, {"Cy", "Oslo"}})) << chunk;
    }
    // MaxMessageSize is the limit the text calls 64 MB.
    EXPECT_EQ(MessageTooLargeText(2, 70000000, MailboxReader::MaxMessageSize),
              QStringLiteral("Message 2 (70000000 bytes) is over the 64 MB a message may have and was skipped."));
}

// The limit counts a message's own bytes only: the "LF To:" of the next one, which the reader
// may already hold while it decides, is not part of it.
TEST_F(MailboxTest, MessageOfExactlyTheLimitIsKeptAndOneByteMoreIsNot)
{
    const qint64 limit = 100;
    const QByteArray head = "\nTo: f@x\n\n";
    for (qint64 size = limit - 3; size <= limit + 3; ++size) {
        // The second message is exactly size bytes: the 10-byte head plus size - 10 'b's.
        const QByteArray message = head + QByteArray(size - head.size(), 'b');
        const QByteArray text = "To: first\n" + message + "\nTo: last\n";
        const QString path = mailbox(text);
        for (qsizetype chunk : {16, 17, 31, 64, 99, 4096}) {
            MailboxReader reader(path, chunk, limit);
            ASSERT_TRUE(reader.open());
            // Messages are read in turn: 'To: first', the sized one and 'To: last'. A fourth call
            // returns nothing.
            ASSERT_TRUE(reader.next()) << size << " " << chunk;
            const std::optional<QByteArrayView> second = reader.next();
            ASSERT_TRUE(second) << size << " " << chunk;
            // messageSize gives the true size even over the limit; the contents are checked only
            // when the message is kept.
            EXPECT_EQ(reader.messageSize(), size) << chunk;
            EXPECT_EQ(reader.tooLarge(), size > limit) << size << " " << chunk;
            if (size <= limit)
                EXPECT_EQ(second->toByteArray(), message) << size << " " << chunk;
            ASSERT_TRUE(reader.next()) << size << " " << chunk;
            EXPECT_FALSE(reader.next()) << size << " " << chunk;
        }
    }
}

TEST_F(MailboxTest, NothingFoundInAnUnreadableOrEmptyMailbox)
{
    addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    RecordingProgress progress;
    std::atomic<bool> stop = false;
    // The same progress object serves both runs. A missing file and a file with no 'To:' line both
    // give no messages and no stop.
    for (const QString &path : {dir.filePath(QStringLiteral("missing")), mailbox("no messages here\r\n")}) {
        const ImportCounts counts = ImportMailbox(path, settings, cache, clock, progress, stop);
        EXPECT_EQ(counts.messages(), 0);
        EXPECT_FALSE(counts.stopped);
    }
    EXPECT_TRUE(NoFormsFoundText().startsWith(QStringLiteral("Ostrivane did not find any forms and/or messages. ")));
}

TEST(MailboxPathToImport, SummaryFileMeansTheMailboxBesideIt)
{
    struct Case
    {
        QString chosen;
        QString imported;
    } cases[] = {
        {QStringLiteral("/m/Inbox.snm"), QStringLiteral("/m/Inbox")},
        {QStringLiteral("/m/Inbox.SNM"), QStringLiteral("/m/Inbox")},
        {QStringLiteral("/m/mail.d/Inbox.snm"), QStringLiteral("/m/mail.d/Inbox")},
        {QStringLiteral("/m/mail.snm/Inbox"), QStringLiteral("/m/mail.snm/Inbox")},
        {QStringLiteral("/m/In.box.mbx"), QStringLiteral("/m/In.box.mbx")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MailboxPathToImport(c.chosen), c.imported) << c.chosen.toStdString();
}

} // namespace

// Menu indexes 1 and 2 each pick one mailbox type's title and filter, while ChooseMailboxType
// offers every type. A filter is a list of description and pattern pairs separated by '|'.
TEST(MailboxImportDialogTest, TitleAndFilterByMenuIndex)
{
    EXPECT_EQ(ImportDialogTitle(1), QStringLiteral("Import Eudora Lite/Pro Mailbox"));
    EXPECT_EQ(ImportDialogFilter(2), QStringLiteral("Netscape Mailbox (*.snm)|*.snm|All Files (*.*)|*.*"));
    EXPECT_EQ(ImportDialogTitle(ChooseMailboxType), QStringLiteral("Import Mailbox (select type)"));
    EXPECT_EQ(ImportDialogFilter(ChooseMailboxType),
              QStringLiteral("Outlook Express Mailbox (*.mbx)|*.mbx|Eudora Mailbox (*.mbx)|*.mbx|"
                             "Netscape Mailbox (*.snm)|*.snm|All Files (*.*)|*.*"));
}
