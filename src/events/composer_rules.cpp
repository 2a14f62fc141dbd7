/*
 * Converts between what an event file stores and what the composer shows: timing text, recipient
 * selections, encoding entries, priority, subject and caption. It also holds the composer's checks
 * and tools: the CC problem message, the encoding warning, the record-variable test that rules out
 * BCC, text search, and two reads of a database through its definition path, one counting the
 * records that meet a conditional timing text now and one merging a single record into the
 * message. Each function works only on its arguments and keeps no state.
 */
#include "events/composer_rules.h"

#include "events/address_list.h"
#include "events/clock_values.h"
#include "events/condition_engine.h"
#include "events/merge.h"
#include "events/record_numbers.h"
#include "events/event_lines.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "store/definition_file.h"
#include "store/record_file.h"
#include "store/record_view.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <algorithm>

namespace ostrivane::events {

using namespace foundation;
using namespace store;

QByteArray ComposerTimingText(const QByteArray &storedTimingText)
{
    QByteArray text = storedTimingText;
    // Only the first "=" is replaced, so "Kind=a=b" becomes "Kind", CR LF, then "a=b".
    const qsizetype at = text.indexOf('=');
    return at < 0 ? text : text.replace(at, 1, CrLf());
}

QByteArray SelectionTextOfTo(const QByteArray &to)
{
    if (to == AllDatabaseRecipients)
        return {};
    // The last character is dropped and a comma is put in front: "3,5,7," gives ",3,5,7".
    return ',' + to.left(to.size() - 1);
}

QStringList EncodingCaptions()
{
    return {QStringLiteral("&Base64"), QStringLiteral("Bin&hex40"), QStringLiteral("&Quoted-Printable"),
            QStringLiteral("x-&UUencode")};
}

int EncodingIndex(const QByteArray &stored)
{
    const QStringList captions = EncodingCaptions();
    // The comparison drops the "&" and keeps case, so a stored "Quoted-Printable" matches
    // "&Quoted-Printable"; no match falls back to Base64.
    for (int i = 0; i < captions.size(); ++i)
        if (QString(captions.at(i)).remove(QLatin1Char('&')).toLatin1() == stored)
            return i;
    return 0;
}

EventDraft::Priority PriorityOfStored(const QByteArray &stored)
{
    if (stored == "1")
        return EventDraft::Priority::High;
    if (stored == "5")
        return EventDraft::Priority::Low;
    return EventDraft::Priority::Normal;
}

std::optional<int> DatabaseIndexOfPath(const QStringList &paths, const QByteArray &database)
{
    const QString wanted = QFile::decodeName(database);
    for (int i = 0; i < paths.size(); ++i)
        if (paths.at(i).compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    return std::nullopt;
}

QString ComposerCaption(bool editing, const QString &subject)
{
    return (editing ? QStringLiteral("Edit Message") : QStringLiteral("New Message")) + QStringLiteral(" - ")
         + (subject.isEmpty() ? NoSubjectText() : subject);
}

QString NoSubjectText()
{
    return QStringLiteral("(no subject)");
}

QByteArray StoredSubject(const QString &boxText)
{
    // Event files always held a subject; readers of older installations expect the default.
    return encodeStoredText(boxText.isEmpty() ? NoSubjectText() : boxText);
}

QString SubjectBoxText(const QByteArray &stored)
{
    const QString subject = decodeStoredText(stored);
    // An empty box stores "(no subject)", which reopens as an empty box; a subject typed as "(no
    // subject)" also reopens empty.
    return subject == NoSubjectText() ? QString() : subject;
}

QList<int> SelectionRecords(const QByteArray &selectionText, qsizetype recordCount)
{
    QList<int> out;
    // The added comma ends the last piece. The empty piece before the leading comma fails toInt,
    // so with 5 records ",3,x,3,9" gives just 3.
    for (const QByteArray &piece : (selectionText + ',').split(',')) {
        bool ok = false;
        const int n = piece.trimmed().toInt(&ok);
        if (ok && n >= 1 && n <= recordCount && !out.contains(n))
            out << n;
    }
    return out;
}

QByteArray SelectionText(const QList<int> &records)
{
    QByteArray out;
    // Each number is preceded by a comma, the form SelectionRecords reads back.
    for (const int r : records)
        out += ',' + QByteArray::number(r);
    return out;
}

QList<int> AddRecipients(QList<int> list, const QList<int> &added)
{
    for (const int r : added)
        if (!list.contains(r))
            list << r;
    return list;
}

std::optional<QByteArray> RecordVariableIn(const QByteArray &text, const QList<QByteArray> &fieldNames)
{
    // The field list is checked in its own order, so the first field listed wins, not the first
    // variable in the text.
    const QString lower = decodeStoredText(text).toLower();
    for (const QByteArray &name : fieldNames)
        if (lower.contains(QLatin1Char('%') + decodeStoredText(name).toLower() + QLatin1Char('%')))
            return name;
    return std::nullopt;
}

std::optional<QByteArray> RecordVariableIn(const QByteArray &subject, const QByteArray &text, const QList<QByteArray> &fieldNames)
{
    // The subject is checked first, so its variable is the one reported when both hold one.
    if (std::optional<QByteArray> name = RecordVariableIn(subject, fieldNames))
        return name;
    return RecordVariableIn(text, fieldNames);
}

QString CcProblemText(const QByteArray &cc)
{
    const QList<QByteArray> unusable = SplitCc(cc).unusable;
    if (unusable.isEmpty())
        return {};
    QStringList names;
    for (const QByteArray &piece : unusable)
        names << decodeStoredText(piece);
    QString text = (unusable.size() == 1 ? QStringLiteral("Not an e-mail address, left out of the mails: %1")
                                         : QStringLiteral("Not e-mail addresses, left out of the mails: %1"))
                       .arg(names.join(QStringLiteral(", ")));
    // Two addresses run together ("a@x.org b@y.org") want a separator, not a new spelling.
    if (std::any_of(unusable.begin(), unusable.end(), [](const QByteArray &piece) { return piece.count('@') > 1; }))
        text += QStringLiteral(" (separate addresses with \",\" or \";\")");
    return text;
}

QString SendModeIssueTitle()
{
    return QStringLiteral("Send Mode Issue");
}

QString AppendAttachment(const QString &line, const QString &path)
{
    // The separator follows every path, even the first: "" and "a.txt" give "a.txt; ".
    return line + path + QStringLiteral("; ");
}

QString TextFileInsertion(const QByteArray &fileBytes)
{
    QString out;
    // Each line gets a break before it, so lines "a" and "b" give "\na\nb", starting below the
    // text already there.
    for (const QByteArray &line : SplitEventLines(fileBytes, TrailingLine::Drop))
        out += QLatin1Char('\n') + decodeStoredText(line);
    return out;
}

namespace {

bool isWordCharacter(const QString &text, qsizetype at)
{
    // Positions outside the text count as not a word character, so a match at either end can still
    // be a whole word.
    if (at < 0 || at >= text.size())
        return false;
    const QChar c = text.at(at);
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

qsizetype FindInText(const QString &text, const QString &what, qsizetype from, FindWord word, FindCase letterCase)
{
    // Empty search text gives -1, not a match at `from`.
    if (what.isEmpty())
        return -1;
    const Qt::CaseSensitivity cs = letterCase == FindCase::Match ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // A negative `from` starts at 0. After a rejected match the search resumes one character
    // later: "ab" as a whole word in "xab ab" rejects position 1 and returns 4.
    for (qsizetype at = text.indexOf(what, std::max<qsizetype>(from, 0), cs); at >= 0;
         at = text.indexOf(what, at + 1, cs)) {
        if (word == FindWord::Part || (!isWordCharacter(text, at - 1) && !isWordCharacter(text, at + what.size())))
            return at;
    }
    return -1;
}

QString FinishedReplacingText(int replacements)
{
    return QStringLiteral("Finished searching. Made %1 replacement(s).").arg(replacements);
}

MatchCount CountMatchingRecords(const QString &definitionPath, const QByteArray &storedTimingText, const Clock &clock)
{
    const RecordView records(definitionPath, RecordFilePath(definitionPath));
    MatchCount count;
    count.total = records.recordCount();
    // An empty database gives "0 of 0" without parsing the conditions.
    if (count.total == 0)
        return count;
    ClockValues clockValues(clock);
    // Every record is a candidate; the matching numbers come back as text and are counted.
    const QByteArray all = AllRecordNumbers(int(count.total));
    count.matching = RecordNumbers(MatchConditions(records, all, storedTimingText, clockValues)).size();
    return count;
}

QString MatchCountText(const MatchCount &count)
{
    return QStringLiteral("%1 of %2 records match now").arg(count.matching).arg(count.total);
}

MergePreview PreviewRecord(const QString &definitionPath, qint64 record, const QByteArray &subject, const QByteArray &text)
{
    MergePreview preview;
    const DatabaseDefinition definition = ReadDefinition(definitionPath);
    const QList<QByteArray> names = definition.recordedFieldNames();
    const RecordReader reader(RecordFilePath(definitionPath), int(names.size()));
    // No recorded fields, or a record outside 1 to recordCount, leaves found false and every other
    // field empty.
    if (names.isEmpty() || record < 1 || record > reader.recordCount())
        return preview;
    QList<QByteArray> values;
    for (int j = 1; j <= names.size(); ++j)
        values << reader.value(record, j);
    preview.found = true;
    preview.subject = QString::fromUtf8(MergeRecord(subject, names, values));
    preview.text = QString::fromUtf8(MergeRecord(text, names, values));
    if (const std::optional<int> email = EmailField(definition)) {
        const QByteArray value = values.value(*email);
        preview.address = decodeStoredText(value.trimmed());
        // The shown address is trimmed whatever it holds; it counts as valid only when
        // RecipientAddress gives something.
        preview.addressValid = !RecipientAddress(value).isEmpty();
    }
    return preview;
}

QString EncodingWarning(const QByteArray &encoding, const QByteArray &attachmentList)
{
    QList<QByteArray> items;
    // Only items followed by "; ", the form AppendAttachment writes, are counted: "a.zip; b.txt; "
    // gives two items.
    for (qsizetype from = 0, at = attachmentList.indexOf("; "); at >= 0;
         from = at + 2, at = attachmentList.indexOf("; ", from)) {
        const QByteArray item = attachmentList.mid(from, at - from).trimmed();
        if (!item.isEmpty())
            items.append(item);
    }
    if (items.isEmpty())
        return {};
    // A menu caption and a stored value both normalise the same way: "Bin&hex40" and "Binhex40"
    // become "binhex40".
    const QByteArray name = QByteArray(encoding).replace('&', "").trimmed().toLower();
    // Today's mail programs list such attachments by name but save the encoded text under it.
    if (name == "binhex40")
        return QStringLiteral("Most mail programs today save Binhex40 attachments still encoded: they will not open "
                              "without a separate decoder. Base64 opens everywhere.");
    // Every other encoding, Base64 and Quoted-Printable included, gets no warning.
    if (name != "x-uuencode")
        return {};
    // Static, so the type database is set up once for all calls.
    static const QMimeDatabase types;
    QStringList binary;
    for (const QByteArray &item : items) {
        const QString path = storedPathToLocal(item);
        // A file whose detected type does not inherit text/plain is listed by file name:
        // "notes.txt; photo.jpg; " lists photo.jpg.
        if (!types.mimeTypeForFile(path).inherits(QStringLiteral("text/plain")))
            binary.append(QFileInfo(path).fileName());
    }
    if (binary.isEmpty())
        return {};
    return QStringLiteral("Some mail programs save x-UUencode attachments that are not text (%1) still encoded: "
                          "they will not open without a separate decoder. Base64 opens everywhere.")
        .arg(binary.join(QStringLiteral(", ")));
}

} // namespace ostrivane::events
