#pragma once

#include "foundation/result.h"
#include "intake/form_post_log.h"
#include "intake/form_post_matcher.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <vector>

namespace ostrivane::store {
class AppendCache;
} // namespace ostrivane::store

namespace ostrivane::foundation {
class Clock;
struct Settings;
} // namespace ostrivane::foundation

namespace ostrivane::intake {

/// What a filed form post became.
struct FiledFormPost
{
    QByteArray databaseName;
    QString definitionPath;
    int recordedFields = 0;
    qint64 recordNumber = 0;
    bool logHeaderWritten = false;
    std::vector<CutValue> cuts; // values cut to fit their slots, named in the log as well
};

/// What a post would be filed as, nothing written: the database, its recorded fields and the
/// values as they would be stored.
struct FormPostPreview
{
    QByteArray databaseName;
    QString definitionPath;
    QList<QByteArray> fieldNames;
    QList<QByteArray> values;
    std::vector<CutValue> cuts;
    qint64 recordNumber = 0; // the record it would become, as the record file stands now
};

/// The databases of the settings' folder (in DatabaseFileList order) as a matcher with the
/// settings' ParserMethod and ValueSeparator.
FormPostMatcher LoadFormPostMatcher(const foundation::Settings &settings);

/// File a matched post: its record appended through the cache, the log header written into the
/// file at logPath when a path is given and a file exists there (none: no log header). Nothing is
/// flushed to disk: the caller does that before anything relies on the post being kept.
foundation::Result<FiledFormPost> FileFormPost(const FormPostMatcher &matcher, const FormPostMatch &match, store::AppendCache &cache,
                                   const std::optional<QString> &logPath, const foundation::Clock &clock);

/// Recognise and file one mail text (headers and body) with a matcher loaded beforehand; the log
/// header goes into the file at logPath when a path is given and a file exists there. None when it is no form post; an
/// error when its record could not be written.
foundation::Result<std::optional<FiledFormPost>> ParseFormPost(FormPostMatcher &matcher, store::AppendCache &cache, QByteArrayView mailText,
                                                   const std::optional<QString> &logPath, const foundation::Clock &clock);
/// The same, reading the databases afresh.
foundation::Result<std::optional<FiledFormPost>> ParseFormPost(const foundation::Settings &settings, store::AppendCache &cache, QByteArrayView mailText,
                                                   const std::optional<QString> &logPath, const foundation::Clock &clock);

/// Recognise one mail text as ParseFormPost does, without filing it; none when it is no form post.
std::optional<FormPostPreview> PreviewFormPost(const foundation::Settings &settings, QByteArrayView mailText);

/// The line the log of a post holds for each value that was cut:
/// "ValueCut: Message: cut from 150 to 120 bytes".
QByteArray CutValueLogLine(const CutValue &cut);

/// A value of a logged form post that was cut to fit its slot, whole as the mail holds it.
struct CutLogValue
{
    QByteArray fieldName;
    QByteArray whole;
    qsizetype keptBytes = 0;
};

/// The values of a form-post log that were cut when it was filed (its "ValueCut" lines), each
/// read whole again from the mail the log keeps, with the database it names; empty when none was
/// cut or the database is gone.
[[nodiscard]] std::vector<CutLogValue> CutValuesOfLog(const foundation::Settings &settings, const QString &logPath);

/// A log filed before filings were noted under the header, and the database its header names.
struct UnnotedLog
{
    QString path;
    QByteArray database;
};
/// What the filing of each such log would have noted, read again from its mail with the
/// database its header names (record number unknown, sender empty without an e-mail value);
/// none for a log whose mail does not match that database now, or once cancel is set (checked
/// between logs). Reads whole logs: for a worker thread.
[[nodiscard]] std::vector<std::optional<LogFiling>> FilingsOfUnnotedLogs(const foundation::Settings &settings,
                                                                         const std::vector<UnnotedLog> &logs,
                                                                         const std::atomic_bool *cancel = nullptr);

/// Parse the logs again (after the Message-ID line) without a log header; the cache is cleared
/// first. Returns how many were filed.
int ReprocessFormPosts(const QStringList &logPaths, const foundation::Settings &settings, store::AppendCache &cache, const foundation::Clock &clock);

} // namespace ostrivane::intake
