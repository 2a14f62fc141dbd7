// Events that arrive while a check or a send run waits for the server (a timer tick, a second
// Check, the window activated again): the run is never re-entered, nothing is lost and nobody is
// mailed twice.

#include "scripted_test.h"

#include "events/scheduler.h"
#include "store/record_file.h"
#include "transport/receive_session.h"
#include "transport/send_run.h"

#include <QEventLoop>
#include <QTimer>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::intake;
using namespace ostrivane::events;
using namespace ostrivane::transport;
using namespace ostrivane::testing;

namespace {

class MidRunEventsTest : public ScriptedTest
{
protected:
    MidRunEventsTest() : ScriptedTest(QDateTime(QDate(2024, 3, 9), QTime(14, 5, 7)))
    {
        data.makeOrders();
        data.settings.Pop3Host = "pop.example.com";
        data.settings.SmtpHost = "smtp.example.com";
        // The component counts the operations started and not yet answered.
        QObject::connect(&component, &MailComponent::MailDone, &component, [this] { --outstanding; });
        QObject::connect(&component, &MailComponent::MailError, &component, [this] { --outstanding; });
    }

    /// Count an operation as started; a second one before the answer would be a re-entry.
    void started()
    {
        ++outstanding;
        maxOutstanding = std::max(maxOutstanding, outstanding);
    }

    QList<QByteArray> sentTo() const
    {
        QList<QByteArray> to;
        for (const MailMessage &m : component.sent)
            to << m.to;
        return to;
    }

    int outstanding = 0;
    int maxOutstanding = 0;
};

TEST_F(MidRunEventsTest, SendRunTakesATickAndAnotherActivationWhileAMailIsOut)
{
    component.isPop3 = false;
    for (int i = 1; i <= 3; ++i)
        data.addRecord({"P" + QByteArray::number(i), "p" + QByteArray::number(i) + "@example.org", "Town"});
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());
    auto everyMinute = data.sendNowEvent();
    everyMinute[int(EventKey::TestFrequency)] = CheckEveryMinute;

    scheduler.TestAllEvents();
    SendRun run(component, data.settings, connection, scheduler, clock, sink);
    int activations = 0;
    scheduler.setOpenSendWindowHook([&] {
        ++activations;
        run.Activate();
    });
    component.onConnect = [&] { started(); };
    component.onSend = [&] {
        started();
        if (component.sent.size() != 2)
            return;
        // While the second mail waits for its answer: a record and an event arrive, the timer
        // ticks (its pass queues them and activates the window again), and Check asks for a pass
        // over every event.
        QTimer::singleShot(0, &run, [&] {
            data.addRecord({"Zed", "zed@example.org", "Oslo"});
            data.writeEvent(QStringLiteral("00000001.evt"), everyMinute);
            scheduler.TimerTick();
            scheduler.TestAllEvents();
            run.Activate();
        });
    };

    QStringList messages;
    QList<int> overall;
    QList<int> finished;
    QObject::connect(&run, &SendRun::MessageChanged, &run, [&](const QString &text) { messages << text; });
    QObject::connect(&run, &SendRun::OverallProgress, &run, [&](int percent) { overall << percent; });
    QObject::connect(&run, &SendRun::finished, &run, [&](int mailsSent) { finished << mailsSent; });

    RunToEnd(run);

    // The window's labels and bars came as signals, and the end once.
    EXPECT_TRUE(messages.contains(QStringLiteral("3 of 3")));
    ASSERT_FALSE(overall.isEmpty());
    EXPECT_EQ(overall.last(), 100);
    EXPECT_EQ(finished, QList<int>{8});
    EXPECT_EQ(maxOutstanding, 1);
    EXPECT_GE(activations, 1);
    EXPECT_EQ(component.calls.count(QStringLiteral("connect")), 1);
    // The new event and the new record of the running one went out in the same run, after the
    // entry under way, and everybody once per event.
    EXPECT_EQ(sentTo(), (QList<QByteArray>{"p1@example.org", "p2@example.org", "p3@example.org", // event 0
                                           "p1@example.org", "p2@example.org", "p3@example.org",
                                           "zed@example.org",                                    // event 1
                                           "zed@example.org"}));                                 // event 0 again
    EXPECT_EQ(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList), QByteArray("1,2,3,4,"));
    EXPECT_EQ(data.readEvent(QStringLiteral("00000001.evt")).value(EventKey::EMailList), QByteArray("1,2,3,4,"));
    EXPECT_TRUE(scheduler.QueuedJobs().isEmpty());
    EXPECT_FALSE(run.isRunning());
}

TEST_F(MidRunEventsTest, CheckTakesATickAndASecondCheckWhileAMessageIsFetched)
{
    component.mailbox = {mailtoPost("Ann", "ann%40example.org", "Paris"), ordinaryMail(2),
                         mailtoPost("Bo", "bo%40example.org", "Rome")};
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());

    ReceiveSession session(component, data.settings, connection, data.path(), data.cache, scheduler, clock, sink);
    session.setProgramLauncher([](const QString &, QString *) { return true; });
    bool secondRefused = false;
    bool injected = false;
    QObject::connect(&session, &ReceiveSession::StatusLineChanged, &session, [&](const QString &text) {
        if (injected || text != QStringLiteral("Downloading Message. . ."))
            return;
        injected = true;
        // Queued behind the retrieve: they arrive while the component is busy with it.
        QTimer::singleShot(0, &session, [&] {
            scheduler.TimerTick();
            ScriptedMailComponent other;
            AppendCache otherCache;
            ReceiveSession second(other, data.settings, connection, data.path(), otherCache, scheduler, clock, sink);
            second.Open();
            secondRefused = second.refusedAsBusy();
            EXPECT_TRUE(other.calls.isEmpty());
        });
    });
    QStringList messages;
    QList<QByteArray> recordNumbers;
    QList<bool> finished;
    QObject::connect(&session, &ReceiveSession::MessageChanged, &session, [&](const QString &text) { messages << text; });
    QObject::connect(&session, &ReceiveSession::LastFormChanged, &session,
                     [&](const QByteArray &, const QByteArray &, const QByteArray &recordNo) { recordNumbers << recordNo; });
    QObject::connect(&session, &ReceiveSession::finished, &session, [&](bool completed) { finished << completed; });
    QEventLoop loop;
    QObject::connect(&session, &ReceiveSession::Unloaded, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit); // a broken check must not hang the suite
    session.Open();
    loop.exec();

    EXPECT_TRUE(injected);
    EXPECT_TRUE(secondRefused);
    EXPECT_EQ(messages, (QStringList{QString(), QStringLiteral("1 of 3"), QStringLiteral("2 of 3"), QStringLiteral("3 of 3")}));
    EXPECT_EQ(recordNumbers, (QList<QByteArray>{"1", "2"}));
    EXPECT_EQ(finished, QList<bool>{true});
    // Each message read once, both posts filed once and deleted, the ordinary mail left.
    EXPECT_EQ(component.calls, (QStringList{QStringLiteral("connect"), QStringLiteral("retrieve 1"), QStringLiteral("delete 1"),
                                            QStringLiteral("retrieve 2"), QStringLiteral("retrieve 3"),
                                            QStringLiteral("delete 3"), QStringLiteral("disconnect")}));
    RecordReader records(RecordFilePath(data.definition), 3);
    EXPECT_EQ(records.recordCount(), 2);
    EXPECT_EQ(data.filesIn(data.settings.formPostsFolder()).size(), 2);
    // The check's own pass at its end queued the event for both new records, once.
    EXPECT_EQ(scheduler.QueuedJobs(), QList<QByteArray>{"00000000.evt,1,2,"});
}

} // namespace
