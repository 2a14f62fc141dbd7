/*
 * Tests the explanations given when an event file is rejected. CheckEventText reads raw text into
 * a Status whose code is an EventFileFault and whose message is a reason for a person to read.
 * CheckEventFile adds the faults that come from the file itself: its size and whether it exists.
 * Most text cases start from one well-formed text and change it with a single replacement, so each
 * expected fault follows from that change.
 */
#include "common/event_fixtures.h"

#include "events/event_file.h"

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::events;
using namespace ostrivane::store;
using namespace ostrivane::testing;

namespace {

// A line of 30 full stops ends every block, the timing block included.
const QByteArray Dots = QByteArray(30, '.');

TEST(CheckEventText, SaysWhyAFileIsNotListed)
{
    const QByteArray good = eventText("SendLaterTimeMessage", "Date(5/1/1999) Time(09:30)", eventValues("db.ddb"));
    // Replaces in a copy, so good stays intact for the next case.
    auto replaced = [&good](const QByteArray &from, const QByteArray &to) { return QByteArray(good).replace(from, to); };
    // The trailing CR LF makes the replacement take the whole block, separator line included.
    const QByteArray statusBlock = "EventStatus:\r\nActive\r\n" + Dots + "\r\n";
    const struct
    {
        const char *name;
        QByteArray text;
        EventFileFault fault;
        QString reason;
    } cases[] = {
        {"a written file", good, EventFileFault::None, {}},
        {"Next Deactivate is a stored status", replaced(statusBlock, "EventStatus:\r\nNext Deactivate\r\n" + Dots + "\r\n"),
         EventFileFault::None, {}},
        {"empty file", QByteArray(), EventFileFault::Empty, QStringLiteral("the file is empty")},
        {"no separator after the timing block", "SendMessageNow\r\n\r\nTo:\r\n((all database))\r\n", EventFileFault::UnclosedTiming,
         QStringLiteral("no line of 30 full stops ends the timing block after the first line \"SendMessageNow\"")},
        {"last value runs to the end", good.left(good.lastIndexOf(Dots)), EventFileFault::UnclosedValue,
         QStringLiteral("the value of \"EventHistory:\" runs to the end of the file (no line of 30 full stops ends it)")},
        {"missing status block", replaced(statusBlock, QByteArray()), EventFileFault::MissingKey,
         QStringLiteral("the block \"EventStatus:\" is missing")},
        {"two missing blocks", replaced(statusBlock, QByteArray()).replace("Priority:\r\n3\r\n" + Dots + "\r\n", QByteArray()),
         EventFileFault::MissingKey, QStringLiteral("the blocks \"Priority:\", \"EventStatus:\" are missing")},
        {"key in lower case", replaced("EventStatus:", "eventstatus:"), EventFileFault::MissingKey,
         QStringLiteral("the block \"EventStatus:\" is missing (\"EventStatus:\" is written \"eventstatus:\"; keys are "
                        "compared with letter case)")},
        {"status in lower case", replaced(statusBlock, "EventStatus:\r\nactive\r\n" + Dots + "\r\n"), EventFileFault::UnknownStatus,
         QStringLiteral("the status \"active\" is not one of Active, Inactive, Deleted or Next Deactivate (letter case counts)")},
        {"empty status", replaced(statusBlock, "EventStatus:\r\n\r\n" + Dots + "\r\n"), EventFileFault::UnknownStatus,
         QStringLiteral("the status \"\" is not one of Active, Inactive, Deleted or Next Deactivate (letter case counts)")},
        {"unknown kind", replaced("SendLaterTimeMessage", "SendSometime"), EventFileFault::UnknownKind,
         QStringLiteral("the first line \"SendSometime\" is not an event kind (SendMessageNow, SendLaterTimeMessage or "
                        "SendConditionalMessage)")},
        {"date event without a date", replaced("Date(5/1/1999) Time(09:30)", "tomorrow at nine"), EventFileFault::NoSendTime,
         QStringLiteral("the send time \"tomorrow at nine\" has no date and time in parentheses, as in Date(5/1/1999) "
                        "Time(09:30)")},
    };
    for (const auto &c : cases) {
        const Status status = CheckEventText(c.text);
        // A passing Status carries no fault code, so ok() is mapped to None before comparing. Its
        // message must then be empty, as the empty reasons above require.
        EXPECT_EQ(status.ok() ? EventFileFault::None : EventFileFault(status.code()), c.fault) << c.name;
        EXPECT_EQ(status.message(), c.reason) << c.name;
    }
}

TEST(CheckEventFile, TooLargeOrMissing)
{
    DataFolder data;
    const QString good = data.writeEvent(QStringLiteral("00000000.evt"), eventText("SendMessageNow", "", eventValues("db.ddb")));
    EXPECT_TRUE(CheckEventFile(good).ok());

    // Sparse: no disk is spent on the hole.
    const QString huge = data.writeEvent(QStringLiteral("00000001.evt"), eventText("SendMessageNow", "", eventValues("db.ddb")));
    QFile file(huge);
    // (64 << 20) + 1 is one byte past 64 MB, the smallest size that must fail. The message rounds
    // it to 64.0 MB.
    ASSERT_TRUE(file.resize((qint64(64) << 20) + 1));
    const Status tooLarge = CheckEventFile(huge);
    EXPECT_EQ(EventFileFault(tooLarge.code()), EventFileFault::TooLarge);
    EXPECT_EQ(tooLarge.message(), QStringLiteral("the file is 64.0 MB, more than the 64 MB any event file can be"));

    const Status missing = CheckEventFile(JoinPath(data.settings.eventsFolder(), QStringLiteral("00000002.evt")));
    // A file that does not exist is reported as Unreadable, not as Empty.
    EXPECT_EQ(EventFileFault(missing.code()), EventFileFault::Unreadable);
    EXPECT_EQ(missing.message(), QStringLiteral("the file does not exist"));
}

} // namespace
