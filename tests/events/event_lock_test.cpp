/*
 * Checks the locking around event files by running two writers at once, first as two threads, then
 * as two forked processes. One writer repeats a send run's write-back, appending a record number
 * to the sent journal and folding it into the event with a history line, while the other rewrites
 * the whole event from a draft and sets its CC value. Afterwards every mailed record, every
 * history line and the last CC value must be in the file and the journal gone. Two further tests
 * check how a leftover journal affects the name a new event gets.
 */
#include "common/event_fixtures.h"

#include "events/event_file.h"
#include "events/event_pane.h"
#include "events/record_numbers.h"
#include "events/sent_journal.h"

#include <QFileInfo>

#include <functional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::events;
using namespace ostrivane::testing;
using namespace ostrivane::test;

namespace {

// With 60 rounds per writer, the final sent-to list must name records 1 to 60 and the history must
// hold 60 lines.
constexpr int Rounds = 60;

// The draft carries a subject numbered by round, a message and a database; its path picks the file
// it overwrites, and an empty path lets WriteEventFile choose a new name.
EventDraft savedDraft(const QString &path, int round)
{
    EventDraft draft;
    draft.filePath = path;
    draft.timingText = "SendMessageNow\r\n";
    draft.subject = "Saved " + QByteArray::number(round);
    draft.messageText = "Dear %Name%,";
    draft.databasePath = "db.ddb";
    return draft;
}

// A send run's write-back, round after round: one record mailed, folded with its history line.
bool foldRounds(const QString &path)
{
    for (int i = 1; i <= Rounds; ++i) {
        SentJournal journal;
        // A failure in opening, appending or closing the journal ends the writer with false, which
        // runTogether turns into a failed expectation.
        if (!journal.open(path).ok() || !journal.append(QByteArray::number(i) + ',').ok() || !journal.close())
            return false;
        // Folding moves the journal's numbers into the event's sent-to list with the history line;
        // the test expects no journal file left at the end.
        if (!FoldSentJournal(path, "run " + QByteArray::number(i)).ok())
            return false;
    }
    return true;
}

// The composer saving the event and the pane or the command line setting a value, meanwhile.
bool editRounds(const QString &folder, const QString &path)
{
    for (int i = 1; i <= Rounds; ++i) {
        // Rewrites the whole event from the draft, so a write that ignored the other writer could
        // drop the sent-to numbers or history just folded in.
        if (!WriteEventFile(savedDraft(path, i), folder).ok())
            return false;
        if (!SetEventValue(path, EventKey::CC, "cc " + QByteArray::number(i)).ok())
            return false;
    }
    return true;
}

enum class Writers { Threads, Processes };

void runTogether(Writers how, const std::function<bool()> &a, const std::function<bool()> &b)
{
    if (how == Writers::Threads) {
        bool okA = false;
        bool okB = false;
        // Both lambdas write their flag by reference; the joins come before the flags are read.
        std::thread first([&] { okA = a(); });
        std::thread second([&] { okB = b(); });
        first.join();
        second.join();
        EXPECT_TRUE(okA && okB);
        return;
    }
    // Each child runs one writer and reports through its exit code; _exit leaves out the atexit
    // handlers and test teardown inherited from the parent.
    pid_t children[2];
    const std::function<bool()> *work[2] = {&a, &b};
    for (int k = 0; k < 2; ++k) {
        children[k] = fork();
        if (children[k] == 0)
            _exit((*work[k])() ? 0 : 1);
    }
    // A nonzero exit or a death by signal in either child fails the expectation.
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

} // namespace

TEST(EventLock, ConcurrentReadModifyWritesLoseNothing)
{
    // Each mode gets its own fresh data folder, so files left by the thread run cannot affect the
    // process run.
    for (Writers how : {Writers::Threads, Writers::Processes}) {
        SCOPED_TRACE(how == Writers::Threads ? "two threads" : "two processes");
        DataFolder data;
        const QString folder = data.settings.eventsFolder();
        const QString path = data.writeEvent(QStringLiteral("00000000.evt"), eventText("SendMessageNow", "", eventValues("db.ddb")));

        runTogether(how, [&] { return foldRounds(path); }, [&] { return editRounds(folder, path); });

        const std::optional<MessageEvent> event = ReadEventFile(path);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->value(EventKey::EMailList), AllRecordNumbers(Rounds)) << "records mailed but no longer on the sent-to list";
        QList<QByteArray> history;
        // The newest history line comes first, so the expected lines run from round 60 down to 1.
        for (int i = Rounds; i >= 1; --i)
            history.append("run " + QByteArray::number(i));
        // History lines end in CR LF: splitting on LF and trimming drops the CR, and blank pieces
        // are removed before comparing.
        QList<QByteArray> lines = event->value(EventKey::EventHistory).split('\n');
        for (QByteArray &line : lines)
            line = line.trimmed();
        lines.removeAll(QByteArray());
        EXPECT_EQ(lines, history) << "a history line of a send run was lost";
        // Only the value set in the last round remains, since each round sets CC after saving the
        // draft.
        EXPECT_EQ(event->value(EventKey::CC), "cc " + QByteArray::number(Rounds));
        EXPECT_FALSE(QFileInfo::exists(SentJournalPath(path)));
    }
}

TEST(EventLock, NewEventNeverTakesTheNameOfALeftOverJournal)
{
    DataFolder data;
    const QString folder = data.settings.eventsFolder();
    // With 00000000 taken, 00000001 would be the next free name if the journal were not counted.
    data.writeEvent(QStringLiteral("00000000.evt"), eventText("SendMessageNow", "", eventValues("db.ddb")));
    // The journal of an event 00000001.evt that is gone: records 1 to 3 were mailed for it.
    writeFile(folder + QStringLiteral("/00000001.evt.sent"), "1,2,3,");

    EventDraft draft = savedDraft(QString(), 1);
    const Result<QString> written = WriteEventFile(draft, folder);
    ASSERT_TRUE(written.ok()) << written.message().toStdString();
    // The name whose journal is left over is skipped, so records 1 to 3 are not counted as already
    // mailed for the new event.
    EXPECT_EQ(FileNameOfPath(written.value()), QStringLiteral("00000002.evt"));
    const std::optional<MessageEvent> event = ReadEventFile(written.value());
    ASSERT_TRUE(event);
    EXPECT_EQ(event->value(EventKey::EMailList), "");
}

TEST(EventLock, ErasingAnEventRemovesItsJournal)
{
    DataFolder data;
    const QString path = data.writeEvent(QStringLiteral("00000000.evt"), eventText("SendMessageNow", "", eventValues("db.ddb")));
    writeFile(SentJournalPath(path), "4,5,");
    // An empty list of problems means every path was handled.
    EXPECT_TRUE(ApplyEventAction({path}, EventAction::Erase).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(SentJournalPath(path)));

    // A new event then starts with the lowest name and an empty sent-to list.
    const Result<QString> written = WriteEventFile(savedDraft(QString(), 1), data.settings.eventsFolder());
    ASSERT_TRUE(written.ok());
    // With the event and its journal gone, the lowest name 00000000 is free again.
    EXPECT_EQ(written.value(), path);
    EXPECT_EQ(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList), "");
}
