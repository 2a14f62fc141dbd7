#include "intake/mailbox_import.h"

#include "foundation/status_sink.h"
#include "intake/form_post_parser.h"
#include "intake/mailbox_reader.h"
#include "intake_fixture.h"

#include <QRandomGenerator>

using namespace ostrivane;

namespace {

using Rows = QList<QList<QByteArray>>;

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
    QList<QByteArray> messages;
    qsizetype at = text.indexOf("\nTo:");
    while (at >= 0) {
        const qsizetype next = text.indexOf("\nTo:", at + 1);
        messages.append(text.mid(at, next < 0 ? -1 : next - at));
        at = next;
    }
    return messages;
}

class MailboxTest : public IntakeFixture
{
protected:
    QString mailbox(const QByteArray &bytes)
    {
        const QString path = dir.filePath(QStringLiteral("Inbox"));
        writeFile(path, bytes);
        return path;
    }
};

TEST_F(MailboxTest, ReaderCutsWhereTheWholeTextWouldBeCut)
{
    const QByteArray text = "preamble\r\nTo: skipped? no, first\r\nname=a\r\nFrom x\r\nto: lower\r\nX-To: y\r\n"
                            "To:second\nTo:\nTo:third\r\n\r\nTo:";
    const QString path = mailbox(text);
    const QList<QByteArray> expected = cutWholeText(text);
    ASSERT_EQ(expected.size(), 5);
    for (qsizetype chunk : {16, 17, 19, 23, 64, 4096})
        EXPECT_EQ(readAll(path, chunk), expected) << chunk;
    EXPECT_TRUE(readAll(mailbox("To: at the very start only\r\n"), 16).isEmpty());
    EXPECT_TRUE(readAll(dir.filePath(QStringLiteral("missing")), 16).isEmpty());
}

TEST_F(MailboxTest, ReaderAgreesOnRandomMailboxes)
{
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
    void filed(const FiledFormPost &post) override { records.append(post.recordNumber); }
    RecordingSink sink;
    QList<qint64> records;
};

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
    EXPECT_EQ(progress.records, (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(records(db), (Rows{{"Ann", "Paris"}, {"Bob", "Rome"}, {"Cy", "Oslo"}}));
    EXPECT_TRUE(cache.isEmpty());
    ASSERT_EQ(sink.texts.size(), 5);
    EXPECT_EQ(sink.texts.first(), QStringLiteral("Loading Mailbox. . ."));
    EXPECT_EQ(sink.texts[1], QStringLiteral("Databased 1 form(s) of 1 message(s). Parsing. . ."));
    EXPECT_EQ(sink.texts.last(), QStringLiteral("Databased 3 form(s) of 4 message(s). Parsing. . ."));
    EXPECT_EQ(ImportCompleteText(counts), QStringLiteral("Done!\r\n\r\nProcessed 4 message(s)\r\nDatabased 3 form(s)"));
}

TEST_F(MailboxTest, UnixLineEndsImportAlike)
{
    const QString db = addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    QByteArray lf = Mbox;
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
    EXPECT_TRUE(counts.stopped);
    EXPECT_EQ(counts.messages(), 2);
    EXPECT_EQ(records(db), (Rows{{"Ann", "Paris"}}));
    EXPECT_FALSE(stop.load());
    EXPECT_TRUE(cache.isEmpty());
}

TEST_F(MailboxTest, NothingFoundInAnUnreadableOrEmptyMailbox)
{
    addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    RecordingProgress progress;
    std::atomic<bool> stop = false;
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
