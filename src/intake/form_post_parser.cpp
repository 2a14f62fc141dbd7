/*
 * Builds a matcher from the databases in the settings' folder and files the mail texts it
 * recognises, appending each record through an AppendCache and, when a log file exists, writing a
 * header, one note per cut value and notes on what the post became. PreviewFormPost runs the same
 * match but writes nothing and predicts the record number from the current record count. The log
 * readers work the other way round: they match the mail a log keeps against the one database its
 * header names, either to recover cut values whole or to rebuild filing notes for older logs.
 * ReprocessFormPosts clears the cache, loads one matcher for the whole run and re-parses each log
 * without writing a header.
 */
#include "intake/form_post_parser.h"

#include "foundation/clock.h"
#include "foundation/settings.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"
#include "intake/form_post_log.h"
#include "intake/optional_fields.h"
#include "store/definition_file.h"
#include "store/record_file.h"

#include <QFileInfo>

namespace ostrivane::intake {

using namespace foundation;
using namespace store;

// Candidates are added in DatabaseFileList order until MaxFormPostCandidates is reached, so
// databases later in the list are never matched; a definition without an e-mail field gives -1.
FormPostMatcher LoadFormPostMatcher(const Settings &settings)
{
    FormPostMatcher matcher(settings.ParserMethod, settings.ValueSeparator);
    for (const DatabaseEntry &entry : DatabaseFileList(settings.databasesFolder())) {
        if (matcher.candidateCount() >= MaxFormPostCandidates)
            break;
        const DatabaseDefinition definition = ReadDefinition(entry.definitionPath);
        const QList<QByteArray> names = definition.recordedFieldNames();
        matcher.addCandidate(entry.definitionPath, entry.name, std::vector<QByteArray>(names.begin(), names.end()),
                             OptionalFieldsOfDatabase(entry.definitionPath), EmailField(definition).value_or(-1));
    }
    return matcher;
}

Result<FiledFormPost> FileFormPost(const FormPostMatcher &matcher, const FormPostMatch &match, AppendCache &cache,
                                   const std::optional<QString> &logPath, const Clock &clock)
{
    const FormPostCandidate &candidate = matcher.candidate(match.candidate);
    // p, the number of matched values, is both the field count passed to the append and the figure
    // logged as DatabaseFields.
    const int p = int(match.values.size());
    // The fields the matcher was loaded with: should the structure change meanwhile, the append
    // is refused rather than filing values under the wrong fields.
    const Result<qint64> record = AppendRecord(candidate.recordPath, p, match.values, cache, &candidate.recordedFields);
    if (!record)
        return record.status();

    // logHeaderWritten starts false and becomes true only when the header write succeeds.
    FiledFormPost filed{candidate.name, candidate.definitionPath, p, record.value(), false, match.cuts};
    // An empty path, or one naming no existing file, skips the header silently; it is not an
    // error.
    if (logPath && !logPath->isEmpty() && QFileInfo(*logPath).isFile()) {
        LogHeader header;
        header[LogKey::Database] = candidate.name;
        header[LogKey::DatabaseFields] = QByteArray::number(p);
        header[LogKey::TimeReceived] = clock.timeText();
        header[LogKey::DateReceived] = clock.shortDateText();
        header[LogKey::MessageState] = QByteArray(FormPostStates[0].storedState);
        QList<QByteArray> notes;
        // Cut-value notes come first, then the filing notes.
        for (const CutValue &cut : match.cuts)
            notes.append(CutValueLogLine(cut));
        // What the post became, so the pane can tell posts apart and name their records without
        // parsing every mail again. Without an e-mail value the list takes the mail's From.
        LogFiling filing;
        filing.recordNumber = record.value();
        if (candidate.emailField >= 0)
            filing.sender = match.values.value(candidate.emailField);
        // QList::value gives an empty value for an index out of range, so a match with no values,
        // or an e-mail index past the values, leaves the field empty instead of failing.
        filing.firstValue = match.values.value(0);
        notes += FilingNoteLines(filing);
        // Not waited for here: a check flushes its filings to disk together, before the goodbye
        // that makes its deletions take effect.
        filed.logHeaderWritten = WriteLogHeader(*logPath, header, notes, DiskSync::Later).ok();
    }
    return filed;
}

Result<std::optional<FiledFormPost>> ParseFormPost(FormPostMatcher &matcher, AppendCache &cache, QByteArrayView mailText,
                                                   const std::optional<QString> &logPath, const Clock &clock)
{
    // No match is a success holding no value; an error is returned only when filing fails.
    const std::optional<FormPostMatch> match = matcher.match(mailText);
    if (!match)
        return std::optional<FiledFormPost>();
    Result<FiledFormPost> filed = FileFormPost(matcher, *match, cache, logPath, clock);
    if (!filed)
        return filed.status();
    return std::optional<FiledFormPost>(std::move(filed).value());
}

Result<std::optional<FiledFormPost>> ParseFormPost(const Settings &settings, AppendCache &cache, QByteArrayView mailText,
                                                   const std::optional<QString> &logPath, const Clock &clock)
{
    // Reads every definition on each call; for many mails in a row, load the matcher once and use
    // the other overload.
    FormPostMatcher matcher = LoadFormPostMatcher(settings);
    return ParseFormPost(matcher, cache, mailText, logPath, clock);
}

std::optional<FormPostPreview> PreviewFormPost(const Settings &settings, QByteArrayView mailText)
{
    FormPostMatcher matcher = LoadFormPostMatcher(settings);
    std::optional<FormPostMatch> match = matcher.match(mailText);
    if (!match)
        return std::nullopt;
    const FormPostCandidate &candidate = matcher.candidate(match->candidate);
    FormPostPreview preview;
    preview.databaseName = candidate.name;
    preview.definitionPath = candidate.definitionPath;
    preview.fieldNames = QList<QByteArray>(candidate.fieldNames.begin(), candidate.fieldNames.end());
    preview.values = std::move(match->values);
    preview.cuts = std::move(match->cuts);
    // RecordCount of the record file plus one: a file holding 41 records of this many fields
    // previews record 42. Nothing is reserved, so a filing made in the meantime takes that number
    // first.
    preview.recordNumber = RecordCount(RecordFilePath(candidate.definitionPath), int(preview.values.size())) + 1;
    return preview;
}

QByteArray CutValueLogLine(const CutValue &cut)
{
    // Not the field name at the start of the line: a log reprocessed whole (no Message-ID) would
    // then find this note instead of the post's own value.
    return "ValueCut: " + CutValueText(cut);
}

std::vector<CutLogValue> CutValuesOfLog(const Settings &settings, const QString &logPath)
{
    const QByteArray text = ReadWholeTextFile(logPath);
    // Without a readable header no note is trusted, and the result is empty.
    const std::optional<LogHeader> header = ReadLogHeader(logPath);
    if (!header)
        return {};
    // The notes follow the five header lines, one per cut value.
    std::vector<CutLogValue> cuts;
    const QList<QByteArray> lines = text.split('\n');
    static const QByteArray mark = "ValueCut: ";
    // Scanning starts at index 5 and stops at the first line that is not a log note; notes of
    // other kinds are skipped.
    for (qsizetype k = 5; k < lines.size() && IsLogNoteLine(lines.at(k)); ++k) {
        if (!lines.at(k).startsWith(mark))
            continue;
        // Trace for "ValueCut: Message: cut from 150 to 120 bytes": after the mark, from is 7,
        // giving fieldName "Message"; the text after " to " is "120 bytes", whose first word gives
        // keptBytes 120. trimmed() also drops a trailing carriage return.
        const QByteArray note = lines.at(k).trimmed().mid(mark.size());
        const qsizetype to = note.lastIndexOf(" to ");
        const qsizetype from = note.lastIndexOf(": cut from ");
        // A note with an empty field name, no ": cut from ", or no " to " after it, is skipped.
        if (from <= 0 || to < from)
            continue;
        cuts.push_back({note.left(from), {}, note.mid(to + 4).split(' ').value(0).toLongLong()});
    }
    if (cuts.empty())
        return {};
    // The mail is read again against the database the log names alone, with values whole.
    FormPostMatcher matcher(settings.ParserMethod, settings.ValueSeparator);
    // Only the first database whose name matches the header's by SameText is added; when none
    // matches, the matcher holds no candidate.
    for (const DatabaseEntry &entry : DatabaseFileList(settings.databasesFolder())) {
        if (!SameText(entry.name, (*header)[LogKey::Database]))
            continue;
        const QList<QByteArray> names = ReadDefinition(entry.definitionPath).recordedFieldNames();
        matcher.addCandidate(entry.definitionPath, entry.name, std::vector<QByteArray>(names.begin(), names.end()));
        break;
    }
    matcher.setWholeValues(true);
    const std::optional<FormPostMatch> match = matcher.match(LogMail(text));
    if (!match)
        return {};
    const FormPostCandidate &candidate = matcher.candidate(match->candidate);
    std::vector<CutLogValue> found;
    // Field names are compared byte for byte. A cut value whose field is no longer among the
    // database's fields is dropped, and the first field with that name supplies the whole value.
    for (CutLogValue &cut : cuts) {
        for (size_t k = 0; k < candidate.fieldNames.size(); ++k) {
            if (candidate.fieldNames[k] == cut.fieldName) {
                cut.whole = match->values.value(qsizetype(k));
                found.push_back(std::move(cut));
                break;
            }
        }
    }
    return found;
}

std::vector<std::optional<LogFiling>> FilingsOfUnnotedLogs(const Settings &settings, const std::vector<UnnotedLog> &logs,
                                                           const std::atomic_bool *cancel)
{
    // One matcher per database, made when a log first names it: each log is read against its
    // own database alone, as it was filed.
    std::vector<std::pair<QByteArray, std::optional<FormPostMatcher>>> matchers;
    std::vector<DatabaseEntry> databases;
    bool listed = false;
    // The lambda caches a miss as an empty optional too, so a database that no longer exists is
    // looked up only once. The database list itself is read only on the first lookup that finds no
    // cached entry.
    const auto matcherOf = [&](const QByteArray &name) -> FormPostMatcher * {
        for (auto &[known, matcher] : matchers)
            if (SameText(known, name))
                return matcher ? &*matcher : nullptr;
        if (!listed) {
            databases = DatabaseFileList(settings.databasesFolder());
            listed = true;
        }
        std::optional<FormPostMatcher> made;
        for (const DatabaseEntry &entry : databases) {
            if (!SameText(entry.name, name))
                continue;
            const DatabaseDefinition definition = ReadDefinition(entry.definitionPath);
            const QList<QByteArray> names = definition.recordedFieldNames();
            made.emplace(settings.ParserMethod, settings.ValueSeparator);
            made->addCandidate(entry.definitionPath, entry.name, std::vector<QByteArray>(names.begin(), names.end()),
                               OptionalFieldsOfDatabase(entry.definitionPath), EmailField(definition).value_or(-1));
            break;
        }
        matchers.emplace_back(name, std::move(made));
        return matchers.back().second ? &*matchers.back().second : nullptr;
    };
    std::vector<std::optional<LogFiling>> filings;
    filings.reserve(logs.size());
    for (const UnnotedLog &log : logs) {
        // Cancel is checked before each log; after a break, the resize below fills the remaining
        // slots with empty entries.
        if (cancel && cancel->load())
            break;
        FormPostMatcher *matcher = matcherOf(log.database);
        const std::optional<FormPostMatch> match =
            matcher ? matcher->match(LogMail(ReadWholeTextFile(log.path))) : std::nullopt;
        if (!match) {
            filings.emplace_back();
            continue;
        }
        const FormPostCandidate &candidate = matcher->candidate(match->candidate);
        LogFiling filing;
        if (candidate.emailField >= 0)
            filing.sender = match->values.value(candidate.emailField);
        filing.firstValue = match->values.value(0);
        filings.emplace_back(std::move(filing));
    }
    // Keeps the result aligned index by index with logs, whatever the loop stopped on.
    filings.resize(logs.size());
    return filings;
}

int ReprocessFormPosts(const QStringList &logPaths, const Settings &settings, AppendCache &cache, const Clock &clock)
{
    // Reprocessing writes record files behind the parser's back of earlier runs.
    cache.clear();
    FormPostMatcher matcher = LoadFormPostMatcher(settings);
    int filed = 0;
    for (const QString &path : logPaths) {
        const QByteArray text = ReprocessText(ReadWholeTextFile(path));
        const Result<std::optional<FiledFormPost>> result = ParseFormPost(matcher, cache, text, std::nullopt, clock);
        if (result.ok() && result.value())
            ++filed;
    }
    return filed;
}

} // namespace ostrivane::intake
