#include "intake/form_post_log.h"

#include "foundation/clock.h"
#include "foundation/file_limits.h"
#include "foundation/settings.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace ostrivane::intake {

using namespace foundation;

namespace {

QByteArray trimSpaces(const QByteArray &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text[from] == ' ')
        ++from;
    while (to > from && text[to - 1] == ' ')
        --to;
    return text.mid(from, to - from);
}

bool startsWithIgnoringCase(const QByteArray &line, const QByteArray &prefix)
{
    return line.size() >= prefix.size() && SameText(line.left(prefix.size()), prefix);
}

// A line "Key: value" whose key is one of the five header keys.
bool isHeaderKeyLine(const QByteArray &line)
{
    if (!line.contains(':'))
        return false;
    const QByteArray key = TextBefore(line, QByteArrayLiteral(":"));
    for (const char *name : FormPostKeys)
        if (SameText(key, QByteArray(name)))
            return true;
    return false;
}

} // namespace

Status WriteLogHeader(const QString &path, const LogHeader &header, const QList<QByteArray> &notes, DiskSync sync)
{
    if (!QFileInfo(path).isFile())
        return Status::failure(QStringLiteral("No mail file at %1").arg(path));
    QByteArray out;
    for (size_t k = 0; k < FormPostKeys.size(); ++k) {
        // One line per key: a line break in a value would end it early for every reader.
        QByteArray value = header.values[k];
        value.replace('\r', ' ').replace('\n', ' ');
        out += QByteArray(FormPostKeys[k]) + ": " + value + CrLf();
    }
    // After the five keys: a header reader stops once it has them all, so it never sees these.
    for (const QByteArray &note : notes)
        out += note + CrLf();
    out += ReadWholeTextFile(path) + CrLf();
    return WriteFileAtomically(path, out, FileAccess::Private, sync);
}

Status CheckFormPostLogSize(const QString &path)
{
    return CheckFileSize(path, MaxFormPostLogBytes, QStringLiteral("form-post log"));
}

namespace {

QByteArray chopLineEnd(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// A log's lines end at CR LF, LF or a lone CR: the way ReadWholeTextFile splits them, through
// which a log's text is rewritten, so that reading and rewriting see the same lines.
QByteArray readLogLine(QFile &file)
{
    QByteArray line = file.readLine();
    const qsizetype cr = line.indexOf('\r');
    if (cr >= 0 && cr + 1 < line.size() && line.at(cr + 1) != '\n') {
        if (!file.seek(file.pos() - (line.size() - cr - 1)))
            return chopLineEnd(line);
        line.truncate(cr);
        return line;
    }
    return chopLineEnd(line);
}

// Takes one header line into the header; true once all five keys have a value.
bool takeHeaderLine(const QByteArray &line, LogHeader &header)
{
    if (line.contains(':')) {
        const QByteArray key = TextBefore(line, QByteArrayLiteral(":"));
        for (size_t k = 0; k < FormPostKeys.size(); ++k)
            if (SameText(key, QByteArray(FormPostKeys[k])))
                header.values[k] = trimSpaces(TextAfter(line, QByteArrayLiteral(":")));
    }
    for (const QByteArray &v : header.values)
        if (v == NoRecordMarker())
            return false;
    return true;
}

// Reads lines from the top until all five keys have a value; false when the file ends first.
bool readHeaderLines(QFile &file, LogHeader &header)
{
    while (!file.atEnd()) {
        if (takeHeaderLine(readLogLine(file), header))
            return true;
    }
    return false;
}

// The note keys. Not field names a form is likely to have: a log reprocessed whole (no
// Message-ID) is searched for "Name:" lines, and must find the post's own.
const QByteArray ValueCutNote = "ValueCut: ";
const QByteArray RecordNote = "FiledRecord: ";
const QByteArray SenderNote = "FiledSender: ";
const QByteArray FirstValueNote = "FiledFirstValue: ";

QByteArray noteValue(const QByteArray &value)
{
    QByteArray one = value;
    for (char &c : one)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return one;
}

} // namespace

std::optional<LogHeader> ReadLogHeader(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !CheckFormPostLogSize(path) || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    LogHeader header;
    header.values.fill(NoRecordMarker());
    // An empty log reads without error: it lists, all values unknown, under "Deleted".
    if (file.size() == 0)
        return header;
    if (!readHeaderLines(file, header))
        return std::nullopt;
    return header;
}

QList<QByteArray> FilingNoteLines(const LogFiling &filing)
{
    QList<QByteArray> lines;
    if (filing.recordNumber > 0)
        lines.append(RecordNote + QByteArray::number(filing.recordNumber));
    if (!filing.sender.isEmpty())
        lines.append(SenderNote + noteValue(filing.sender));
    lines.append(FirstValueNote + noteValue(filing.firstValue));
    return lines;
}

bool IsLogNoteLine(QByteArrayView line)
{
    for (const QByteArray &key : {ValueCutNote, RecordNote, SenderNote, FirstValueNote})
        if (line.startsWith(key))
            return true;
    return false;
}

QByteArray AddressOfFrom(QByteArrayView value)
{
    const qsizetype open = value.lastIndexOf('<');
    const qsizetype close = value.lastIndexOf('>');
    if (open >= 0 && close > open)
        return value.sliced(open + 1, close - open - 1).trimmed().toByteArray();
    return value.trimmed().toByteArray();
}

std::optional<LogSummary> ReadLogSummary(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !CheckFormPostLogSize(path) || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    LogSummary summary;
    summary.header.values.fill(NoRecordMarker());
    if (file.size() == 0)
        return summary;
    if (!readHeaderLines(file, summary.header))
        return std::nullopt;
    LogFiling &filing = summary.filing;
    bool inNotes = true;
    bool inFrom = false;
    QByteArray from;
    while (!file.atEnd()) {
        const QByteArray line = readLogLine(file);
        if (inNotes) {
            if (line.startsWith(RecordNote)) {
                filing.recordNumber = line.mid(RecordNote.size()).trimmed().toLongLong();
                continue;
            }
            if (line.startsWith(SenderNote)) {
                filing.sender = line.mid(SenderNote.size()).trimmed();
                continue;
            }
            if (line.startsWith(FirstValueNote)) {
                filing.firstValue = line.mid(FirstValueNote.size()).trimmed();
                continue;
            }
            if (line.startsWith(ValueCutNote))
                continue;
            inNotes = false;
            if (!filing.sender.isEmpty())
                break;
        }
        // The mail's headers: its From, folded lines joined, up to the first empty line.
        if (line.isEmpty())
            break;
        if (inFrom && (line.startsWith(' ') || line.startsWith('\t'))) {
            from += ' ' + line.trimmed();
            continue;
        }
        if (inFrom)
            break;
        if (line.size() >= 5 && SameText(line.left(5), QByteArrayLiteral("From:"))) {
            from = line.mid(5).trimmed();
            inFrom = true;
        }
    }
    if (filing.sender.isEmpty())
        filing.sender = AddressOfFrom(from);
    return summary;
}

QByteArray LogMail(const QByteArray &logText)
{
    QByteArray mail = LogOriginalMessage(logText);
    while (IsLogNoteLine(mail)) {
        const qsizetype end = mail.indexOf('\n');
        mail = end < 0 ? QByteArray() : mail.mid(end + 1);
    }
    return mail;
}

Status SetLogKey(const QString &path, const QByteArray &key, const QByteArray &value, const QByteArray &separator)
{
    if (!QFileInfo(path).isFile() || !CheckFormPostLogSize(path))
        return Status::failure(QStringLiteral("No log file at %1").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Status::failure(QStringLiteral("Could not read the log %1: %2").arg(path, file.errorString()));
    const QByteArray before = file.readAll();
    file.close();
    // Only the header on top is ours: the mail below it is the visitor's text, kept byte for
    // byte (its own "MessageState:" lines and lone CRs included). The header is what the reader
    // takes as one, its lines split as the reader splits them: the lines from the top until all
    // five keys have a value. A log without a whole header has the leading run of at most five
    // lines that each hold one of the keys.
    const auto lineAt = [&before](qsizetype from) {
        qsizetype end = from;
        while (end < before.size() && before.at(end) != '\r' && before.at(end) != '\n')
            ++end;
        qsizetype next = end;
        if (next < before.size())
            next += before.at(next) == '\r' && next + 1 < before.size() && before.at(next + 1) == '\n' ? 2 : 1;
        return std::pair(end, next);
    };
    qsizetype headerEnd = -1;
    LogHeader seen;
    seen.values.fill(NoRecordMarker());
    for (qsizetype at = 0; at < before.size() && headerEnd < 0;) {
        const auto [end, next] = lineAt(at);
        if (takeHeaderLine(before.mid(at, end - at), seen))
            headerEnd = next;
        at = next;
    }
    const QByteArray prefix = key + separator;
    QByteArray after;
    after.reserve(before.size() + value.size());
    qsizetype from = 0;
    for (size_t line = 0; from < before.size() && (headerEnd >= 0 ? from < headerEnd : line < FormPostKeys.size()); ++line) {
        const auto [end, next] = lineAt(from);
        QByteArray content = before.mid(from, end - from);
        if (headerEnd < 0 && !isHeaderKeyLine(content))
            break;
        if (startsWithIgnoringCase(content, prefix))
            content = content.left(prefix.size()) + ' ' + value;
        after += content;
        after += QByteArrayView(before).sliced(end, next - end);
        from = next;
    }
    after += QByteArrayView(before).sliced(from);
    if (after == before)
        return Status::success();
    return WriteFileAtomically(path, after);
}

bool LogIsInState(const QString &path, const QByteArray &state)
{
    const std::optional<LogHeader> header = ReadLogHeader(path);
    return header && SameText((*header)[LogKey::MessageState], state);
}

FormPostList ListOfLog(const LogHeader &header, const Clock &clock)
{
    if (header[LogKey::MessageState] != QByteArray(FormPostStates[0].storedState))
        return FormPostList::Deleted;
    return header[LogKey::DateReceived] == clock.shortDateText() ? FormPostList::Todays : FormPostList::Old;
}

namespace {

QStringList logFileNames(const QString &folder)
{
    QDir dir(folder);
    return dir.entryList({QStringLiteral("*.msg")}, QDir::Files, QDir::Name);
}

} // namespace

std::vector<FormPostRow> ListFormPosts(const QString &formPostsFolder, FormPostList list, const Clock &clock,
                                       QStringList *skipped)
{
    std::vector<FormPostRow> rows;
    for (const QString &name : logFileNames(formPostsFolder)) {
        const QString path = JoinPath(formPostsFolder, name);
        if (const Status size = CheckFormPostLogSize(path); !size) {
            if (skipped)
                skipped->append(size.message());
            continue;
        }
        std::optional<LogSummary> summary = ReadLogSummary(path);
        if (!summary) {
            if (skipped) {
                QFile file(path);
                skipped->append(file.open(QIODevice::ReadOnly)
                                    ? QStringLiteral("The form-post log %1 has no complete header (Database, "
                                                     "DatabaseFields, TimeReceived, DateReceived, MessageState).")
                                          .arg(path)
                                    : QStringLiteral("The form-post log %1 could not be read: %2.")
                                          .arg(path, file.errorString()));
            }
            continue;
        }
        if (ListOfLog(summary->header, clock) != list)
            continue;
        rows.push_back({path, name, std::move(summary->header), std::move(summary->filing)});
    }
    return rows;
}

QStringList MarkFormPosts(const QStringList &paths, const QByteArray &state)
{
    QStringList failed;
    for (const QString &path : paths)
        if (!SetLogKey(path, FormPostKey(LogKey::MessageState), state))
            failed.append(path);
    return failed;
}

QStringList EraseFormPosts(const QStringList &paths)
{
    QStringList failed;
    for (const QString &path : paths)
        if (!QFile::remove(path))
            failed.append(path);
    return failed;
}

int RemoveDeletedFormPostsOnExit(const Settings &settings)
{
    if (!settings.RemoveDeletedFormsOnExit)
        return 0;
    const QString folder = settings.formPostsFolder();
    const QByteArray deleted(FormPostStates[size_t(FormPostList::Deleted)].storedState);
    int removed = 0;
    for (const QString &name : logFileNames(folder)) {
        const QString path = JoinPath(folder, name);
        if (LogIsInState(path, deleted) && QFile::remove(path))
            ++removed;
    }
    return removed;
}

QStringList FirstRunFixFormPosts(const Settings &settings, const Clock &clock)
{
    QStringList problems;
    const QByteArray today = clock.shortDateText();
    for (int n = 0; n <= 3; ++n) {
        const QString path = JoinPath(settings.formPostsFolder(), QStringLiteral("%1.msg").arg(n, 8, 10, QLatin1Char('0')));
        if (!QFileInfo(path).isFile())
            continue;
        const Status dated = SetLogKey(path, FormPostKey(LogKey::DateReceived), today);
        if (!dated)
            problems.append(QStringLiteral("Could not date the sample form post %1: %2").arg(path, dated.message()));
    }
    return problems;
}

QByteArray ReprocessText(const QByteArray &logText)
{
    const qsizetype at = logText.toLower().indexOf("message-id");
    if (at < 0) {
        // The whole log, but not the notes filing put under the header: they hold a visitor's
        // values under names of their own, which must not be read as the post's fields.
        qsizetype headerEnd = -1;
        for (int line = 0; line < 5; ++line)
            if ((headerEnd = logText.indexOf('\n', headerEnd + 1)) < 0)
                return logText;
        return logText.left(headerEnd + 1) + LogMail(logText);
    }
    const qsizetype lineEnd = logText.indexOf('\n', at);
    return lineEnd < 0 ? logText : logText.mid(lineEnd);
}

FormPostDeletion DeletionIn(FormPostList list)
{
    return list == FormPostList::Deleted ? FormPostDeletion::AskThenErase : FormPostDeletion::MarkDeleted;
}

bool RecycleAvailable(FormPostList list)
{
    return list == FormPostList::Deleted;
}

QString EraseFormPostsQuestion()
{
    return QStringLiteral("Do you really want to permanentely delete this Form Post log?");
}

QString DeleteFormPostTitle()
{
    return QStringLiteral("Delete Form Post");
}

QByteArray LogOriginalMessage(const QByteArray &logText)
{
    return TextAfterNth(logText, "\n", 5);
}

QString FormPostLogNote()
{
    return QStringLiteral("This message is simply a log of a transferred form post. Therefore, deleting it will have no "
                          "effect since all form records are stored in a separate database.");
}

} // namespace ostrivane::intake
