// The receive journal against a scripted mailbox whose deletions take effect only when a check
// says goodbye: a check cut before that files nothing twice, ordinary mail read before is not
// read again, and one check runs at a time per data folder.

#include "scripted_test.h"

#include "foundation/durable_io.h"
#include "foundation/folder_lock.h"
#include "store/record_file.h"
#include "transport/receive_journal.h"
#include "transport/receive_session.h"

#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::intake;
using namespace ostrivane::transport;
using namespace ostrivane::events;
using namespace ostrivane::testing;

namespace {

class ReceiveJournalTest : public ScriptedTest
{
protected:
    ReceiveJournalTest() : ScriptedTest(QDateTime(QDate(2024, 3, 9), QTime(14, 5))) { data.makeOrders(); }

    /// One check from a fresh connection, run until the session unloads.
    void runCheck()
    {
        component.reset();
        ReceiveSession session(component, data.settings, connection, data.path(), data.cache, scheduler, clock, sink);
        session.setProgramLauncher([](const QString &, QString *) { return true; });
        QEventLoop loop;
        QObject::connect(&session, &ReceiveSession::Unloaded, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit); // a broken machine must not hang the test
        session.Open();
        loop.exec();
        busy = session.refusedAsBusy();
    }

    qint64 records() const { return RecordCount(RecordFilePath(data.definition), 3); }
    QStringList logs() const { return data.filesIn(data.settings.formPostsFolder()); }
    QByteArray journal() const { return ReadWholeTextFile(JoinPath(data.path(), ReceiveJournal::FileName())); }
    void writeJournal(const QByteArray &text) const
    {
        QFile file(JoinPath(data.path(), ReceiveJournal::FileName()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    static QStringList calls(std::initializer_list<const char *> list)
    {
        QStringList out;
        for (const char *call : list)
            out << QString::fromLatin1(call);
        return out;
    }

    bool busy = false;
};

TEST_F(ReceiveJournalTest, ACheckCutBeforeItsDeletionsTookEffectFilesNothingTwice)
{
    component.mailbox = {mailtoPost("Ann+Lee", "ann%40example.org", "Paris"), ordinaryMail(2),
                         formMailPost("Bob", "bob@example.org", "Rome")};
    component.uids = {"u1", "u2", "u3"};

    runCheck();
    ASSERT_EQ(records(), 2);
    EXPECT_EQ(component.calls, calls({"connect", "retrieve 1", "delete 1", "retrieve 2", "retrieve 3", "delete 3",
                                      "disconnect"}));

    // The connection was dropped: the server still holds all three. The filed posts are only
    // deleted, and the ordinary mail read before is not downloaded again.
    runCheck();
    EXPECT_EQ(records(), 2);
    EXPECT_EQ(logs().size(), 2);
    EXPECT_EQ(component.calls, calls({"connect", "delete 1", "delete 3", "disconnect"}));

    // Once the deletions took effect, their entries go; the ordinary mail's stays.
    component.commitDeletions();
    runCheck();
    EXPECT_EQ(component.calls, calls({"connect", "disconnect"}));
    EXPECT_FALSE(journal().contains(" u1")) << journal().constData();
    EXPECT_FALSE(journal().contains(" u3")) << journal().constData();
    EXPECT_TRUE(journal().contains("kept u2")) << journal().constData();
    EXPECT_EQ(records(), 2);
}

TEST_F(ReceiveJournalTest, KeptMailIsReadAgainOnceADatabaseIsAddedOrChanged)
{
    component.mailbox = {ordinaryMail(1)};
    component.uids = {"u1"};
    runCheck();
    runCheck();
    EXPECT_EQ(component.calls, calls({"connect", "disconnect"}));

    ASSERT_TRUE(SaveStructure(data.settings.databasesFolder(), "Visits", {{"Name", 0}, {"Day", 0}}).ok());
    runCheck();
    EXPECT_EQ(component.calls, calls({"connect", "retrieve 1", "disconnect"}));
    runCheck();
    EXPECT_EQ(component.calls, calls({"connect", "disconnect"}));

    data.settings.ParserMethod = 1; // another way of reading posts reads everything again too
    runCheck();
    EXPECT_EQ(component.calls, calls({"connect", "retrieve 1", "disconnect"}));
}

TEST_F(ReceiveJournalTest, WithoutUidlTheMessageIdNamesTheMail)
{
    component.mailbox = {"Message-ID: <p1@example.net>\r\n" + mailtoPost("Ann", "ann%40example.org", "Paris")};
    runCheck();
    runCheck();
    EXPECT_EQ(component.calls, calls({"connect", "retrieve 1", "delete 1", "disconnect"}));
    EXPECT_EQ(records(), 1);
    EXPECT_EQ(logs().size(), 1);
    EXPECT_TRUE(data.filesIn(data.settings.mailTempFolder()).isEmpty());
}

// A check killed while filing u1 left a "filing" entry; where it was cut decides what the next
// check does. Every case ends with one record, one log and the message deleted.
TEST_F(ReceiveJournalTest, AFilingCutAnywhereEndsWithOneRecordAndOneLog)
{
    struct Case
    {
        const char *name;
        bool recordWritten;
        const char *earlierFile;
        bool logWritten;
        bool logLinked = false;
        const char *earlierName = "00000007.msg"; // the mail file the filing noted
    };
    const Case cases[] = {
        {"cut before the record", false, "Name=Ann+Lee&Email=ann%40example.org&City=Paris\r\n", false},
        {"cut after the record", true, "Name=Ann+Lee&Email=ann%40example.org&City=Paris\r\n", false},
        {"cut after the header", true, "Database: Orders\r\nDatabaseFields: 3\r\nTimeReceived: 14:05:00\r\n"
                                       "DateReceived: 09/03/2024\r\nMessageState: Normal\r\nName=Ann+Lee\r\n", false},
        {"cut after the log", true, nullptr, true},
        {"cut while moving the log", true, "Database: Orders\r\nDatabaseFields: 3\r\nTimeReceived: 14:05:00\r\n"
                                           "DateReceived: 09/03/2024\r\nMessageState: Normal\r\nName=Ann+Lee\r\n",
         false, true},
        // The name is free again, and the next check's own copy of the mail would take it.
        {"cut after the log, its mail file's name free again", true, nullptr, true, false, "00000000.msg"},
    };
    const QString definitionName = FileNameOfPath(data.definition);
    for (const Case &c : cases) {
        const QString earlier = data.settings.mailTempFolder() + QLatin1String(c.earlierName);
        QFile::remove(RecordFilePath(data.definition));
        data.cache.clear();
        for (const QString &log : logs())
            QFile::remove(data.settings.formPostsFolder() + log);
        if (c.recordWritten)
            data.addRecord({"Ann Lee", "ann@example.org", "Paris"});
        if (c.earlierFile) {
            QFile file(earlier);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.earlierFile);
        }
        if (c.logLinked) { // the log has its name, the mail file still has its own
            ASSERT_EQ(::link(QFile::encodeName(earlier).constData(),
                             QFile::encodeName(data.settings.formPostsFolder() + QStringLiteral("00000000.msg")).constData()),
                      0);
        }
        if (c.logWritten) {
            QFile file(data.settings.formPostsFolder() + QStringLiteral("00000000.msg"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("Database: Orders\r\nDatabaseFields: 3\r\n");
        }
        writeJournal("filing u1 " + QByteArray(c.earlierName) + " 0 " + QFile::encodeName(definitionName) + "\n");
        component.mailbox = {mailtoPost("Ann+Lee", "ann%40example.org", "Paris")};
        component.uids = {"u1"};

        runCheck();

        EXPECT_EQ(records(), 1) << c.name;
        EXPECT_EQ(logs().size(), 1) << c.name;
        EXPECT_EQ(component.deleted, QList<int>{1}) << c.name;
        EXPECT_TRUE(data.filesIn(data.settings.mailTempFolder()).isEmpty()) << c.name;
        EXPECT_TRUE(journal().contains("filed u1")) << c.name;
        const QByteArray log = ReadWholeTextFile(data.settings.formPostsFolder() + logs().value(0));
        EXPECT_TRUE(log.startsWith("Database: Orders\r\n")) << c.name << log.constData();
    }
}

// Deletions take effect at the goodbye alone, so the posts of a check reach the disk together
// just before it: beyond a few posts the flushes do not grow with the posts, and by the goodbye
// the journal notes every post deleted as filed, however the check ends.
TEST_F(ReceiveJournalTest, ACheckFlushesItsFilingsToDiskOnceBeforeItsGoodbye)
{
    struct Case { const char *name; int posts; int stopAfterDeletions; bool many; };
    const Case cases[] = {
        {"two posts", 2, 0, false}, // each file and folder: fewer flushes than one per post and step
        {"twelve posts", 12, 0, true},
        {"forty posts", 40, 0, true},
        {"forty posts, stopped after twenty", 40, 20, true},
    };
    std::optional<quint64> flushesPerCheck;
    for (const Case &c : cases) {
        QFile::remove(JoinPath(data.path(), ReceiveJournal::FileName()));
        component.mailbox.clear();
        component.uids.clear();
        for (int i = 1; i <= c.posts; ++i) {
            component.mailbox << mailtoPost("P" + QByteArray::number(i), "p" + QByteArray::number(i) + "%40example.org", "Rome");
            component.uids << "u" + QByteArray::number(i);
        }
        std::unique_ptr<ReceiveSession> *running = nullptr;
        QByteArray journalAtGoodbye;
        // Lines as read back (the reader gives CR LF between them and none after the last).
        component.onDisconnect = [&] { journalAtGoodbye = journal().replace("\r\n", "\n") + "\n"; };
        component.onDelete = [&] {
            if (c.stopAfterDeletions && component.deleted.size() == c.stopAfterDeletions && running && *running)
                (*running)->Stop();
        };

        const quint64 before = DiskSyncCount();
        {
            component.reset();
            auto session = std::make_unique<ReceiveSession>(component, data.settings, connection, data.path(), data.cache,
                                                            scheduler, clock, sink);
            running = &session;
            QEventLoop loop;
            QObject::connect(session.get(), &ReceiveSession::Unloaded, &loop, &QEventLoop::quit);
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            session->Open();
            loop.exec();
            running = nullptr;
        }
        const quint64 flushes = DiskSyncCount() - before;

        const int deleted = int(component.deleted.size());
        EXPECT_EQ(deleted, c.stopAfterDeletions ? c.stopAfterDeletions : c.posts) << c.name;
        for (const int number : std::as_const(component.deleted)) {
            const QByteArray line = QByteArray("filed u") + QByteArray::number(number) + QByteArray("\n");
            EXPECT_TRUE(journalAtGoodbye.contains(line)) << c.name << ": " << journalAtGoodbye.constData();
        }
        if (c.many) {
            EXPECT_LE(flushes, 4u) << c.name;
            if (!flushesPerCheck)
                flushesPerCheck = flushes;
            EXPECT_EQ(flushes, *flushesPerCheck) << c.name;
        } else {
            EXPECT_LE(flushes, quint64(4 + 3 * c.posts)) << c.name;
        }
        component.commitDeletions();
        component.onDelete = nullptr;
        component.onDisconnect = nullptr;
    }
}

TEST_F(ReceiveJournalTest, DeletionsAreTakenBackWhenWhatWasFiledCannotBeFlushedToDisk)
{
    component.mailbox = {mailtoPost("Ann", "ann%40example.org", "Rome"), mailtoPost("Bob", "bob%40example.org", "Oslo")};
    component.uids = {"u1", "u2"};
    // Each filed post's log vanishes before the goodbye's flush, which then cannot make it durable.
    const QString logs = data.settings.formPostsFolder();
    component.onDelete = [&] {
        for (const QString &name : data.filesIn(logs))
            QFile::remove(JoinPath(logs, name));
    };

    runCheck();

    EXPECT_TRUE(component.calls.contains(QStringLiteral("reset"))) << component.calls.join(u' ').toStdString();
    EXPECT_TRUE(component.deleted.isEmpty());
    EXPECT_FALSE(journal().contains("filed u")) << journal().constData();
    component.onDelete = nullptr;
}

TEST_F(ReceiveJournalTest, LeftoversOfAKilledCheckAndEntriesOfVanishedMailAreRemoved)
{
    const QString temp = data.settings.mailTempFolder();
    for (const char *name : {"00000000.msg", "00000001.msg", "notes.txt"}) {
        QFile file(temp + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    writeJournal("filed gone1\nkept gone2\nfiling gone3 00000001.msg 0 Orders.ddb\nkept u1\n");
    component.mailbox = {ordinaryMail(1)};
    component.uids = {"u1"};

    runCheck();

    EXPECT_EQ(data.filesIn(temp), QStringList{QStringLiteral("notes.txt")});
    EXPECT_FALSE(journal().contains("gone")) << journal().constData();
}

TEST_F(ReceiveJournalTest, ASecondCheckOfTheSameDataFolderIsRefused)
{
    component.mailbox = {mailtoPost("Ann", "ann%40example.org", "Paris")};
    component.uids = {"u1"};
    Result<FolderLock> other = FolderLock::acquire(data.path(), CheckLockName(), LockWait::No);
    ASSERT_TRUE(other.ok());

    runCheck();
    EXPECT_TRUE(busy);
    EXPECT_TRUE(component.calls.isEmpty());
    EXPECT_TRUE(sink.statusTexts.contains(QStringLiteral("A mailbox check is already running.")));
    EXPECT_EQ(records(), 0);

    other.value().release();
    runCheck();
    EXPECT_FALSE(busy);
    EXPECT_EQ(records(), 1);
}

} // namespace
