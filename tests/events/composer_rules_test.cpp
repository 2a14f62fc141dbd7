// The composer's rules: opening a stored event, the recipient selection text, the send-mode
// check, searching the message, and the looks at the database.

#include "common/event_fixtures.h"

#include "events/composer_rules.h"
#include "events/event_editing.h"
#include "events/event_pane.h"
#include "foundation/clock.h"

#include <QFile>
#include <QTemporaryDir>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::events;
using namespace ostrivane::testing;

namespace {

// Encodings whose attachments today's mail programs save still encoded are said before sending.
TEST(EncodingWarning, BinhexAlwaysAndUuencodeForFilesThatAreNotText)
{
    // The files must exist on disk, because the x-UUencode warning depends on which attached files
    // are text.
    QTemporaryDir folder;
    const auto write = [&folder](const QString &name, const QByteArray &bytes) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Returns the path as local 8-bit bytes, to match the QByteArray attachment list.
        return QFile::encodeName(file.fileName());
    };
    const QByteArray text = write(QStringLiteral("notes.txt"), "Thank you.\r\n");
    const QByteArray pdf = write(QStringLiteral("invoice.pdf"), "%PDF-1.4\n%%EOF\n");
    struct Case
    {
        const char *encoding;
        QByteArray list;
        QString mustContain; // empty: no warning
    };
    // Each item must end with "; ", so a bare path is no item. Binhex40 warns for any attachment,
    // even with a menu ampersand in the name. x-UUencode names only the files that are not text,
    // here invoice.pdf. Base64 and Quoted-Printable give no warning here.
    const QList<Case> cases = {
        {"Binhex40", text + "; ", QStringLiteral("Binhex40")},
        {"&Binhex40", pdf + "; ", QStringLiteral("separate decoder")}, // a menu caption
        {"Binhex40", "", QString()},                                   // nothing attached
        {"Binhex40", text, QString()},                                 // an unclosed item is no item
        {"x-UUencode", text + "; " + pdf + "; ", QStringLiteral("(invoice.pdf)")},
        {"x-UUencode", text + "; ", QString()},
        {"Base64", pdf + "; ", QString()},
        {"Quoted-Printable", pdf + "; ", QString()},
    };
    for (const Case &c : cases) {
        const QString warning = EncodingWarning(c.encoding, c.list);
        // An empty mustContain means the whole warning must be empty, not merely lack some text.
        if (c.mustContain.isEmpty())
            EXPECT_EQ(warning, QString()) << c.encoding << " " << c.list.constData();
        else
            EXPECT_TRUE(warning.contains(c.mustContain)) << c.encoding << ": " << warning.toStdString();
    }
    // The event information says it beside the encoding.
    MessageEvent event;
    event.values[int(EventKey::Encoding)] = "Binhex40";
    event.values[int(EventKey::Attachments)] = pdf + "; ";
    // The warning follows the encoding name on a new line, and with Base64 only the name is left.
    EXPECT_TRUE(EventInformationTexts(event).encoding.startsWith(QStringLiteral("Binhex40\nMost mail programs")));
    event.values[int(EventKey::Encoding)] = "Base64";
    EXPECT_EQ(EventInformationTexts(event).encoding, QStringLiteral("Base64"));
}

TEST(OpeningAnEvent, StoredValuesBecomeTheComposersChoices)
{
    // The stored timing is split at its first "=" only, into the kind and the condition joined by
    // CR LF. A later "=" inside the condition stays where it is.
    EXPECT_EQ(ComposerTimingText("SendLaterTimeMessage=Date(5/1/1999) Time(09:30)"),
              "SendLaterTimeMessage\r\nDate(5/1/1999) Time(09:30)");
    EXPECT_EQ(ComposerTimingText("SendMessageNow="), "SendMessageNow\r\n");
    EXPECT_EQ(ComposerTimingText("SendConditionalMessage=%A% contains \"=\""), "SendConditionalMessage\r\n%A% contains \"=\"");

    // A stored list with a trailing comma becomes a selection with a leading comma, so "3,5,7,"
    // gives ",3,5,7". A lone comma stays as it is, and the all-database marker gives an empty
    // selection.
    const std::pair<const char *, const char *> to[] = {
        {"3,5,7,", ",3,5,7"}, {",", ","}, {"12,", ",12"}, {"((all database))", ""},
    };
    for (const auto &[stored, selection] : to)
        EXPECT_EQ(SelectionTextOfTo(stored), QByteArray(selection)) << stored;

    // Names match in exact case only. So "binhex40", an empty name and unknown names all fall back
    // to index 0, Base64.
    const std::pair<const char *, int> encodings[] = {
        {"Base64", 0}, {"Binhex40", 1}, {"Quoted-Printable", 2}, {"x-UUencode", 3}, {"binhex40", 0}, {"", 0}, {"7bit", 0},
    };
    for (const auto &[stored, index] : encodings)
        EXPECT_EQ(EncodingIndex(stored), index) << stored;

    // Only exactly "1" and "5" give High and Low. Each other text listed here, "05" included,
    // reads as Normal.
    const std::pair<const char *, EventDraft::Priority> priorities[] = {
        {"1", EventDraft::Priority::High}, {"5", EventDraft::Priority::Low}, {"3", EventDraft::Priority::Normal},
        {"", EventDraft::Priority::Normal}, {"2", EventDraft::Priority::Normal}, {"05", EventDraft::Priority::Normal},
    };
    for (const auto &[stored, priority] : priorities)
        EXPECT_EQ(PriorityOfStored(stored), priority) << stored;
}

TEST(OpeningAnEvent, DatabaseFoundByPathIgnoringCase)
{
    // Whole paths are compared ignoring case. The same file name in another folder matches
    // nothing.
    const QStringList paths = {QStringLiteral("/d/Clients.ddb"), QStringLiteral("/d/Orders.ddb")};
    EXPECT_EQ(DatabaseIndexOfPath(paths, "/d/ORDERS.DDB"), 1);
    EXPECT_EQ(DatabaseIndexOfPath(paths, "/d/Clients.ddb"), 0);
    EXPECT_EQ(DatabaseIndexOfPath(paths, "/e/Orders.ddb"), std::nullopt);
    // An empty subject shows the default in the caption. An edited event is captioned Edit Message
    // instead of New Message.
    EXPECT_EQ(ComposerCaption(false, QStringLiteral("(no subject)")), QStringLiteral("New Message - (no subject)"));
    EXPECT_EQ(ComposerCaption(false, QString()), QStringLiteral("New Message - (no subject)"));
    EXPECT_EQ(ComposerCaption(true, QStringLiteral("Hi - there")), QStringLiteral("Edit Message - Hi - there"));
}

TEST(OpeningAnEvent, AnEmptySubjectStoresTheDefaultAndReopensEmpty)
{
    // The two functions undo each other on each pair. An empty box stores the default, only the
    // exact default reads back empty, and a single space is kept as a real subject.
    const std::pair<QString, QByteArray> saved[] = {
        {QString(), "(no subject)"}, {QStringLiteral("Hi %Name%"), "Hi %Name%"}, {QStringLiteral("Grüße"), "Grüße"},
        {QStringLiteral(" "), " "},
    };
    for (const auto &[box, stored] : saved) {
        EXPECT_EQ(StoredSubject(box), stored) << stored.constData();
        EXPECT_EQ(SubjectBoxText(stored), box) << stored.constData();
    }
    // A subject that only resembles the default is the user's own.
    EXPECT_EQ(SubjectBoxText("(No Subject)"), QStringLiteral("(No Subject)"));
}

TEST(SelectionText, ParsedWithoutDuplicatesAndRecordsBeyondTheLast)
{
    struct Case
    {
        const char *text;
        qsizetype records;
        QList<int> expected;
    };
    // Only the first occurrence of each number is kept, in order. Empty, non-numeric, zero and
    // negative items are dropped, along with numbers above the record count, while spaces around a
    // number are allowed. With 5 records, ",3,5,7" keeps 3 and 5.
    const Case cases[] = {
        {"", 10, {}},
        {",", 10, {}},
        {",3,5,7", 10, {3, 5, 7}},
        {",3,5,7", 5, {3, 5}},
        {",2, ,x,0,-1,4", 10, {2, 4}},
        {",5,2,5", 10, {5, 2}},
        {", 6 ,", 10, {6}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SelectionRecords(c.text, c.records), c.expected) << c.text;
    // SelectionText writes a comma before each number. AddRecipients appends only the numbers not
    // yet chosen and keeps the existing order, so adding the same numbers twice changes nothing.
    EXPECT_EQ(SelectionText({2, 5}), ",2,5");
    EXPECT_EQ(SelectionText({}), "");
    EXPECT_EQ(AddRecipients({3, 1}, {1, 2, 3, 4}), (QList<int>{3, 1, 2, 4}));
    EXPECT_EQ(AddRecipients(AddRecipients({}, {1, 2}), {1, 2}), (QList<int>{1, 2}));
}

TEST(SendModeCheck, DatabaseFieldVariablesInAnyCase)
{
    const QList<QByteArray> fields = {"Name", "Email", "City"};
    // A %...% variable counts when it names a field in any letter case, and the field's own
    // spelling is returned. Names that are not fields, lone percent signs and an unclosed variable
    // find nothing.
    const std::pair<const char *, const char *> cases[] = {
        {"Dear %Name%,", "Name"}, {"Dear %NAME%,", "Name"}, {"at %city%", "City"}, {"%Town% and %CurrentDay%", nullptr},
        {"50% off, 20% more", nullptr}, {"%Name", nullptr}, {"", nullptr},
    };
    for (const auto &[text, found] : cases) {
        const std::optional<QByteArray> variable = RecordVariableIn(text, fields);
        EXPECT_EQ(variable.has_value(), found != nullptr) << text;
        if (found && variable) {
            EXPECT_EQ(*variable, QByteArray(found));
        }
    }
    // The subject is merged too: a variable there makes each mail unique as well.
    EXPECT_EQ(RecordVariableIn("Your order, %name%", "No variables here", fields), QByteArray("Name"));
    EXPECT_EQ(RecordVariableIn("Your order", "From %City%", fields), QByteArray("City"));
    EXPECT_EQ(RecordVariableIn("Your order", "On %CurrentDay%", fields), std::nullopt);
    EXPECT_EQ(SendModeIssueTitle(), QStringLiteral("Send Mode Issue"));
    EXPECT_TRUE(SendModeIssueText().endsWith(QStringLiteral("unique.\n\nOK to send in Multiple Recipient mode instead?")));
}

TEST(FindInText, WholeWordsAndLetterCase)
{
    struct Case
    {
        const char *text;
        const char *what;
        qsizetype from;
        FindWord word;
        FindCase letterCase;
        qsizetype expected;
    };
    // Whole needs the match not to touch a letter or underscore on either side. So in "cat_s cats
    // cat." only the last one counts, at 11. An empty search text gives -1, and a negative start
    // searches from the beginning.
    const Case cases[] = {
        {"Cat cat", "cat", 0, FindWord::Part, FindCase::Ignore, 0},
        {"Cat cat", "cat", 0, FindWord::Part, FindCase::Match, 4},
        {"Cat cat", "cat", 1, FindWord::Part, FindCase::Ignore, 4},
        {"Cat cat", "cat", 5, FindWord::Part, FindCase::Ignore, -1},
        {"concat cat", "cat", 0, FindWord::Whole, FindCase::Ignore, 7},
        {"cat_s cats cat.", "cat", 0, FindWord::Whole, FindCase::Ignore, 11},
        {"catcat", "cat", 0, FindWord::Whole, FindCase::Ignore, -1},
        {"abc", "", 0, FindWord::Part, FindCase::Ignore, -1},
        {"abc", "abc", -4, FindWord::Part, FindCase::Ignore, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FindInText(QString::fromLatin1(c.text), QString::fromLatin1(c.what), c.from, c.word, c.letterCase), c.expected)
            << c.text << " / " << c.what << " from " << c.from;
    EXPECT_EQ(FinishedReplacingText(3), QStringLiteral("Finished searching. Made 3 replacement(s)."));
}

TEST(ComposerText, AttachmentsAndTextFiles)
{
    // Each appended path ends with "; ", the item form EncodingWarning expects. TextFileInsertion
    // turns CR LF into LF, drops the final line break and adds a leading one. An empty file
    // inserts nothing.
    EXPECT_EQ(AppendAttachment(AppendAttachment(QString(), QStringLiteral("/a.doc")), QStringLiteral("/b.gif")),
              QStringLiteral("/a.doc; /b.gif; "));
    EXPECT_EQ(TextFileInsertion("one\r\ntwo\nthree\r\n"), QStringLiteral("\none\ntwo\nthree"));
    EXPECT_EQ(TextFileInsertion(""), QString());
}

TEST(DatabaseLooks, MatchCountAndPreview)
{
    // Bob's address is not an address, and Cy's has spaces around it, for the preview checks
    // below.
    DataFolder data;
    data.makeOrders();
    data.addRecord({"Ann Smith", "ann@example.com", "Paris"});
    data.addRecord({"Bob Jones", "not an address", "Rome"});
    data.addRecord({"Cy Smith", " cy@example.org ", "Oslo"});
    FixedClock clock(QDateTime(QDate(2026, 12, 16), QTime(18, 45)));

    // The condition compares the last word of Name ignoring case, so Ann and Cy match, 2 of 3. A
    // definition file that does not exist counts zero records rather than failing.
    const MatchCount count = CountMatchingRecords(data.definition, "SendConditionalMessage=%Name% last word is \"smith\"", clock);
    EXPECT_EQ(count.matching, 2);
    EXPECT_EQ(count.total, 3);
    EXPECT_EQ(MatchCountText(count), QStringLiteral("2 of 3 records match now"));
    EXPECT_EQ(CountMatchingRecords(data.path() + QStringLiteral("/none.ddb"), "SendConditionalMessage=%Name% contains \"\"", clock).total, 0);

    // Records are numbered from 1. Field variables are merged in any letter case, and unknown ones
    // such as %Unknown% are left as typed.
    const MergePreview ann = PreviewRecord(data.definition, 1, "Hi %name%", "From %City%, %Unknown%");
    EXPECT_TRUE(ann.found);
    EXPECT_EQ(ann.subject, QStringLiteral("Hi Ann Smith"));
    EXPECT_EQ(ann.text, QStringLiteral("From Paris, %Unknown%"));
    EXPECT_TRUE(ann.addressValid);
    EXPECT_FALSE(PreviewRecord(data.definition, 2, "", "").addressValid);
    // The spaces around Cy's address are trimmed before it is checked. Record 4, one past the
    // last, is reported as not found.
    const MergePreview cy = PreviewRecord(data.definition, 3, "", "");
    EXPECT_EQ(cy.address, QStringLiteral("cy@example.org"));
    EXPECT_TRUE(cy.addressValid);
    EXPECT_FALSE(PreviewRecord(data.definition, 4, "", "").found);
}

} // namespace
