/*
 * Tests reading and writing of event files. A file starts with a first line naming the event kind
 * and its timing parameters, followed by blocks, each a key line ending in a colon, its value
 * lines and a separator of 30 full stops. WriteEventFile turns a composer's EventDraft into such a
 * file under the lowest free eight-digit name, or rewrites the file the draft names.
 * ParseEventText and ReadEventFile read a file back into a MessageEvent, and SetEventValue and
 * EventHasValue work on one block of a stored file. Round trips check that empty lines and message
 * lines that look like separators come back unchanged.
 */
#include "common/event_fixtures.h"

#include "events/event_file.h"
#include "foundation/clock.h"

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::events;
using namespace ostrivane::store;
using namespace ostrivane::testing;
using namespace ostrivane::test;

namespace {

const QByteArray Dots = QByteArray(30, '.');

// A send-now event for everyone on a database, written line by line as the file must look.
QByteArray handWrittenSendNow(const QByteArray &databasePath)
{
    // Keys stand in the order a written file must have, since the first test compares bytes. High
    // priority is 1, and with no clock variable in the timing the test frequency is Check on
    // Demand.
    const QList<QByteArray> lines = {
        "SendMessageNow", "", Dots,
        "To:", "((all database))", Dots,
        "CC:", "", Dots,
        "Subject:", "Thank you for your order", Dots,
        "Attachments:", "", Dots,
        "MessageText:", "Dear %Name%,", "", "your order is on its way.", Dots,
        "Database:", databasePath, Dots,
        "Encoding:", "Base64", Dots,
        "Priority:", "1", Dots,
        "SendMode:", "Multiple-Recipient", Dots,
        "EMailList:", "", Dots,
        "TestFrequency:", "Check on Demand", Dots,
        "EventStatus:", "Active", Dots,
        "EventHistory:", "", Dots,
    };
    QByteArray out;
    for (const QByteArray &line : lines)
        out += line + "\r\n";
    return out;
}

EventDraft sendNowDraft(const QByteArray &databasePath)
{
    EventDraft draft;
    draft.timingText = "SendMessageNow\r\n";
    draft.subject = "Thank you for your order";
    draft.messageText = "Dear %Name%,\r\n\r\nyour order is on its way.";
    draft.databasePath = databasePath;
    // The caption keeps its ampersand, which the writer drops to give Base64.
    draft.encodingCaption = "&Base64";
    draft.priority = EventDraft::Priority::High;
    draft.sendMode = EventDraft::SendMode::MultipleRecipient;
    return draft;
}

TEST(WriteEventFile, NewFileMatchesTheHandWrittenLayout)
{
    DataFolder data;
    // The database path is stored exactly as given in the Database: block.
    const QByteArray db = data.settings.DatabasesFolder + "Clients.ddb";
    const Result<QString> written = WriteEventFile(sendNowDraft(db), data.settings.eventsFolder());
    ASSERT_TRUE(written.ok()) << written.message().toStdString();
    EXPECT_EQ(FileNameOfPath(written.value()), QStringLiteral("00000000.evt"));
    const QByteArray bytes = readFile(written.value());
    EXPECT_EQ(bytes, handWrittenSendNow(db));
    // The first separator stands at byte 18, right after "SendMessageNow" CR LF CR LF.
    EXPECT_EQ(bytes.mid(16, 2), "\r\n");
    EXPECT_EQ(bytes.mid(18, 32), Dots + "\r\n");
    // The file ends on a separator with its CR LF. The last test shows the reader does not need
    // that final CR LF.
    EXPECT_TRUE(bytes.endsWith(Dots + "\r\n"));
}

TEST(WriteEventFile, NewFilesTakeTheLowestFreeName)
{
    DataFolder data;
    // Only the names take up slots; the contents do not matter. So 00000000 and 00000002 leave
    // 00000001 as the lowest free name.
    data.writeEvent(QStringLiteral("00000000.evt"), "x");
    data.writeEvent(QStringLiteral("00000002.evt"), "x");
    const Result<QString> written = WriteEventFile(sendNowDraft("db.ddb"), data.settings.eventsFolder());
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(FileNameOfPath(written.value()), QStringLiteral("00000001.evt"));
}

TEST(WriteEventFile, ComposerChoicesBecomeValues)
{
    struct Case
    {
        const char *name;
        std::function<void(EventDraft &)> change;
        EventKey key;
        QByteArray expected;
    };
    // A selection loses its leading comma and gains a trailing one, and an empty selection is
    // written as a lone comma. Captions lose their ampersand. Low and normal priority are 5 and 3.
    // A clock variable in any letter case makes the test frequency Check Every Minute.
    const Case cases[] = {
        {"selected recipients", [](EventDraft &d) { d.recipients = EventDraft::Recipients::SelectedRecipients; d.selectionText = ",3,5,7"; }, EventKey::To, "3,5,7,"},
        {"empty selection", [](EventDraft &d) { d.recipients = EventDraft::Recipients::SelectedRecipients; }, EventKey::To, ","},
        {"binhex caption", [](EventDraft &d) { d.encodingCaption = "Bin&hex40"; }, EventKey::Encoding, "Binhex40"},
        {"low priority", [](EventDraft &d) { d.priority = EventDraft::Priority::Low; }, EventKey::Priority, "5"},
        {"normal priority", [](EventDraft &d) { d.priority = EventDraft::Priority::Normal; }, EventKey::Priority, "3"},
        {"bcc", [](EventDraft &d) { d.sendMode = EventDraft::SendMode::Bcc; }, EventKey::SendMode, "BCC-Send"},
        {"clock variable in any case", [](EventDraft &d) { d.timingText = "SendConditionalMessage\r\n%Day% is equal to \"%currentday%\""; }, EventKey::TestFrequency, "Check Every Minute"},
        {"no clock variable", [](EventDraft &d) { d.timingText = "SendConditionalMessage\r\n%Day% is equal to \"5\""; }, EventKey::TestFrequency, "Check on Demand"},
        {"deactivate after first run", [](EventDraft &d) { d.deactivate = true; }, EventKey::EventStatus, "Next Deactivate"},
    };
    for (const Case &c : cases) {
        EventDraft draft = sendNowDraft("db.ddb");
        c.change(draft);
        // Values are indexed by the integer value of each EventKey.
        EXPECT_EQ(DraftValues(draft, nullptr)[static_cast<int>(c.key)], c.expected) << c.name;
    }
}

TEST(WriteEventFile, SavingAnEditedEventKeepsSentToListAndHistory)
{
    DataFolder data;
    std::array<QByteArray, EventValueCount> values = eventValues("db.ddb");
    setValue(values, EventKey::EMailList, "1,2,");
    setValue(values, EventKey::EventHistory, "16/12/2026 10:00:00 - Sent to 2 recipient(s)");
    // The stored Inactive is expected to come back as Active from the draft, while EMailList and
    // EventHistory keep what the file held.
    setValue(values, EventKey::EventStatus, "Inactive");
    const QString path = data.writeEvent(QStringLiteral("00000004.evt"), eventText("SendMessageNow", "", values));

    EventDraft draft = sendNowDraft("db.ddb");
    // With filePath set, WriteEventFile rewrites that file instead of taking a new name. The new
    // subject read back proves the rewrite, since eventValues stores Thank you.
    draft.filePath = path;
    ASSERT_TRUE(WriteEventFile(draft, data.settings.eventsFolder()).ok());
    const std::optional<MessageEvent> event = ReadEventFile(path);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->value(EventKey::EMailList), "1,2,");
    EXPECT_EQ(event->value(EventKey::EventHistory), "16/12/2026 10:00:00 - Sent to 2 recipient(s)");
    EXPECT_EQ(event->value(EventKey::EventStatus), "Active");
    EXPECT_EQ(event->value(EventKey::Subject), "Thank you for your order");
}

TEST(WriteEventFile, SeparatorLikeMessageLinesSurviveTheRoundTrip)
{
    DataFolder data;
    EventDraft draft = sendNowDraft("db.ddb");
    draft.messageText = "above\r\n" + Dots + "\r\n" + Dots + ".\r\nbelow";
    const Result<QString> written = WriteEventFile(draft, data.settings.eventsFolder());
    ASSERT_TRUE(written.ok());
    // A line of exactly 30 full stops is written with one more, and one already 31 long becomes
    // 32. This keeps a message line from ending its block, and reading removes the added dot
    // again.
    EXPECT_TRUE(readFile(written.value()).contains("above\r\n" + Dots + ".\r\n" + Dots + "..\r\nbelow\r\n"));
    const std::optional<MessageEvent> event = ReadEventFile(written.value());
    ASSERT_TRUE(event);
    EXPECT_EQ(event->value(EventKey::MessageText), draft.messageText);
}

// A message text is read back as the composer saved it: empty lines at its start are part of the
// mail, as are those inside and at its end.
TEST(WriteEventFile, MessageTextsReadBackAsWritten)
{
    DataFolder data;
    const QByteArray texts[] = {
        "\r\n\r\nDear %Name%,\r\nthank you.",
        "\r\nOne line after an empty one",
        "\r\n",
        "\r\n\r\n\r\n",
        "Text\r\n\r\n",
        "",
    };
    // Each text goes to a new file with a new name, because filePath is unset.
    for (const QByteArray &text : texts) {
        EventDraft draft = sendNowDraft("db.ddb");
        draft.messageText = text;
        const Result<QString> written = WriteEventFile(draft, data.settings.eventsFolder());
        ASSERT_TRUE(written.ok());
        const std::optional<MessageEvent> event = ReadEventFile(written.value());
        ASSERT_TRUE(event);
        EXPECT_EQ(event->value(EventKey::MessageText), text) << text.toStdString();
    }
}

TEST(ReadEventFile, Rules)
{
    const QByteArray good = eventText("SendLaterTimeMessage", "Date(5/1/1999) Time(09:30)", eventValues("db.ddb"));
    struct Case
    {
        const char *name;
        QByteArray text;
        bool ok;
        EventKey key = EventKey::Subject;
        QByteArray value = {};
    };
    // Keys may come in any order, and a doubled key keeps the last value. A key line inside a
    // value is plain text, because only a separator ends a block. Lines outside blocks that the
    // reader does not know are skipped, and LF line ends are read too. A value is its lines joined
    // by CR LF: one empty line reads as empty, and two read as one line break. Unlike
    // CheckEventText, an unknown kind still parses.
    auto replaced = [&good](const QByteArray &from, const QByteArray &to) { return QByteArray(good).replace(from, to); };
    const QByteArray subjectBlock = "Subject:\r\nThank you\r\n" + Dots + "\r\n";
    const Case cases[] = {
        {"written file", good, true, EventKey::Subject, "Thank you"},
        {"keys in any order", replaced(subjectBlock, QByteArray()) + subjectBlock, true, EventKey::Subject, "Thank you"},
        {"doubled key keeps the last", good + "Subject:\r\nSecond\r\n" + Dots + "\r\n", true, EventKey::Subject, "Second"},
        {"leading empty lines kept", replaced("Subject:\r\nThank you", "Subject:\r\n\r\n\r\nThank you"), true, EventKey::Subject, "\r\n\r\nThank you"},
        {"inner empty lines kept", replaced("Subject:\r\nThank you", "Subject:\r\nA\r\n\r\nB"), true, EventKey::Subject, "A\r\n\r\nB"},
        {"one empty line reads empty", replaced("Subject:\r\nThank you\r\n", "Subject:\r\n\r\n"), true, EventKey::Subject, ""},
        {"two empty lines read as one line break", replaced("Subject:\r\nThank you", "Subject:\r\n\r\n"), true, EventKey::Subject, "\r\n"},
        {"unknown colon line skipped", replaced(subjectBlock, "Remark: hello\r\nno colon here\r\n" + subjectBlock), true, EventKey::Subject, "Thank you"},
        {"key inside a value is text", replaced("Dear %Name%,", "Subject:"), true, EventKey::Subject, "Thank you"},
        {"LF line ends", QByteArray(good).replace("\r\n", "\n"), true, EventKey::Subject, "Thank you"},
        {"value cut off by the end", good.left(good.lastIndexOf(Dots)), false},
        {"missing Priority", replaced("Priority:\r\n3\r\n" + Dots + "\r\n", QByteArray()), false},
        {"key compared with case", replaced("Subject:", "subject:"), false},
        {"empty file", QByteArray(), false},
        {"unknown kind still reads", replaced("SendLaterTimeMessage", "SendSometime"), true, EventKey::Subject, "Thank you"},
    };
    for (const Case &c : cases) {
        // ParseEventText reads bytes directly, so no file is needed.
        const std::optional<MessageEvent> event = ParseEventText(c.text);
        ASSERT_EQ(event.has_value(), c.ok) << c.name;
        if (event) {
            EXPECT_EQ(event->value(c.key), c.value) << c.name;
        }
    }
}

TEST(ReadEventFile, TimingTextAndMissingFile)
{
    const struct
    {
        QByteArray kind;
        QByteArray parameters;
        QByteArray timing;
    } cases[] = {
        {"SendMessageNow", "", "SendMessageNow="},
        {"SendLaterTimeMessage", "Date(5/1/1999) Time(09:30)", "SendLaterTimeMessage=Date(5/1/1999) Time(09:30)"},
        {"SendConditionalMessage", "%A% is equal to \"1\"\r\nOR %B% contains \"x\"",
         "SendConditionalMessage=%A% is equal to \"1\"\r\nOR %B% contains \"x\""},
    };
    for (const auto &c : cases) {
        const std::optional<MessageEvent> event = ParseEventText(eventText(c.kind, c.parameters, eventValues("db.ddb")));
        ASSERT_TRUE(event);
        // timingText joins the kind and its parameters with '=', giving SendMessageNow= when there
        // are none. Conditional parameters keep their CR LF between lines.
        EXPECT_EQ(event->timingText, c.timing);
        EXPECT_EQ(event->kind(), c.kind);
    }
    EXPECT_FALSE(ReadEventFile(QStringLiteral("/nonexistent/00000000.evt")));
}

TEST(SetEventValue, ReplacesOnlyTheKeyAtABlockStart)
{
    DataFolder data;
    std::array<QByteArray, EventValueCount> values = eventValues("db.ddb");
    setValue(values, EventKey::MessageText, "Hello\r\nEventStatus:\r\nActive\r\n" + Dots + ".\r\nBye");
    const QByteArray before = eventText("SendMessageNow", "", values);
    const QString path = data.writeEvent(QStringLiteral("00000001.evt"), before);

    ASSERT_TRUE(SetEventValue(path, EventKey::EventStatus, "Inactive").ok());
    QByteArray expected = before;
    // This block is the only one of its kind in the text, so the expected bytes differ from before
    // in that block alone. The look-alike block inside MessageText has 31 dots, is no separator
    // and must stay untouched.
    const QByteArray oldBlock = "\r\nEventStatus:\r\nActive\r\n" + Dots + "\r\nEventHistory:";
    ASSERT_EQ(expected.count(oldBlock), 1);
    expected.replace(oldBlock, "\r\nEventStatus:\r\nInactive\r\n" + Dots + "\r\nEventHistory:");
    EXPECT_EQ(readFile(path), expected);
    const std::optional<MessageEvent> event = ReadEventFile(path);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->value(EventKey::MessageText), values[static_cast<int>(EventKey::MessageText)]);
}

TEST(SetEventValue, WritesManyLinesAndEmptyValues)
{
    DataFolder data;
    const QString path = data.writeEvent(QStringLiteral("00000001.evt"), eventText("SendMessageNow", "", eventValues("db.ddb")));
    ASSERT_TRUE(SetEventValue(path, EventKey::EventHistory, "line 1\r\nline 2").ok());
    ASSERT_TRUE(SetEventValue(path, EventKey::Subject, QByteArray()).ok());
    const std::optional<MessageEvent> event = ReadEventFile(path);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->value(EventKey::EventHistory), "line 1\r\nline 2");
    EXPECT_EQ(event->value(EventKey::Subject), "");
    // An empty value is written as one empty line between the key and its separator.
    EXPECT_TRUE(readFile(path).contains("\r\nSubject:\r\n\r\n" + Dots + "\r\n"));
    EXPECT_FALSE(SetEventValue(data.path() + QStringLiteral("/missing.evt"), EventKey::Subject, "x").ok());
}

TEST(EventHasValue, ComparesIgnoringCase)
{
    DataFolder data;
    const QString path = data.writeEvent(QStringLiteral("00000001.evt"), eventText("SendMessageNow", "", eventValues("db.ddb")));
    // The stored status Active matches active, because the comparison ignores case. A missing file
    // gives false.
    EXPECT_TRUE(EventHasValue(path, EventKey::EventStatus, "active"));
    EXPECT_FALSE(EventHasValue(path, EventKey::EventStatus, "Deleted"));
    EXPECT_FALSE(EventHasValue(data.path() + QStringLiteral("/none.evt"), EventKey::EventStatus, "Active"));
}

TEST(EventTexts, ScheduledDateTimeAsTextAndWordCount)
{
    // The date and the time are each taken from inside their parentheses and followed by a space.
    // A Time( with no closing parenthesis is left out, and an event with no schedule gives empty
    // text.
    EXPECT_EQ(ScheduledDateTime("SendLaterTimeMessage=Date(5/1/1999) Time(09:30)"), "5/1/1999 09:30 ");
    EXPECT_EQ(ScheduledDateTime("SendLaterTimeMessage=Date(5/1/1999) Time(09:30"), "5/1/1999 ");
    EXPECT_EQ(ScheduledDateTime("SendMessageNow="), "");

    MessageEvent event;
    event.values = eventValues("db.ddb");
    event.value(EventKey::CC) = "a@b.c";
    // The header lines are followed by an empty line, a rule of 60 hyphens and then the message
    // text.
    EXPECT_EQ(EventAsText(event), "To: ((all database))\r\nCC: a@b.c\r\nSubject: Thank you\r\nAttachments: \r\n\r\n"
                                      + QByteArray(60, '-') + "\r\nDear %Name%,\r\nthanks.");

    const struct
    {
        QByteArray text;
        int words;
    } counts[] = {{"", 0}, {"one", 1}, {"two words", 2}, {"a  b", 1}, {" lead", 1}, {"trail ", 2}, {"x y z", 3}};
    for (const auto &c : counts)
        EXPECT_EQ(WordCount(c.text), c.words) << c.text.constData();
}

TEST(EventHistoryLine, DateTimeWithSecondsThenCount)
{
    FixedClock clock(QDateTime(QDate(2026, 12, 16), QTime(9, 5, 7)));
    // The date and time are zero-padded to two digits, with seconds, before the recipient count.
    EXPECT_EQ(EventHistoryLine(clock, 3), "16/12/2026 09:05:07 - Sent to 3 recipient(s)");
}

TEST(ReadEventFile, EveryCutOfAFileIsAnErrorUntilTheLastSeparatorIsWhole)
{
    const QByteArray good = eventText("SendMessageNow", "", eventValues("db.ddb"));
    const qsizetype complete = good.size() - 2; // the final CR LF is not needed
    // Every prefix shorter than good.size() - 2 must fail to parse. For example, dropping three
    // bytes removes a dot from the last separator, so the last value runs to the end.
    for (qsizetype n = 0; n < good.size(); ++n)
        EXPECT_EQ(ParseEventText(good.left(n)).has_value(), n >= complete) << n;
}

} // namespace
