#pragma once

#include "foundation/result.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

// The form-post log (.msg): a filed mail with five "Key: value" lines on top. Keys are read in any
// order and letter case; the header is written in key order.

namespace ostrivane::foundation {
class Clock;
struct Settings;
} // namespace ostrivane::foundation

namespace ostrivane::intake {


/// The value a header key has before a line for it is read.
inline QByteArray NoRecordMarker()
{
    return QByteArrayLiteral("<<NORECORD>>");
}

/// The five values of a log's header.
struct LogHeader
{
    std::array<QByteArray, 5> values;
    QByteArray &operator[](foundation::LogKey key) { return values[size_t(key)]; }
    const QByteArray &operator[](foundation::LogKey key) const { return values[size_t(key)]; }
};

/// The three lists of the form-posts pane (FormPostStates order).
enum class FormPostList { Todays = 0, Old = 1, Deleted = 2 };

/// Put the five header lines (CR LF ended) on top of the file's lines, then the notes (one line
/// each, before the mail); fails when there is no file. With DiskSync::Later the caller flushes
/// the log to disk itself.
foundation::Status WriteLogHeader(const QString &path, const LogHeader &header, const QList<QByteArray> &notes = {},
                                  foundation::DiskSync sync = foundation::DiskSync::Now);
/// Success unless the file is larger than any form-post log can be (the message says so).
foundation::Status CheckFormPostLogSize(const QString &path);
/// The header of a log; none when there is no file, it is larger than any log, or a non-empty
/// file ends before all five keys.
std::optional<LogHeader> ReadLogHeader(const QString &path);
/// In the header block on top (up to five key lines), replace the line starting with key +
/// separator (ignoring case) by those bytes, a space and value; every other byte stays as it was.
foundation::Status SetLogKey(const QString &path, const QByteArray &key, const QByteArray &value,
                 const QByteArray &separator = QByteArrayLiteral(":"));
/// True when the log exists, its header reads and its MessageState equals state ignoring case.
bool LogIsInState(const QString &path, const QByteArray &state);
/// The list a log belongs to: Deleted unless MessageState is "Normal"; Today's when its
/// DateReceived is today's short date text.
FormPostList ListOfLog(const LogHeader &header, const foundation::Clock &clock);

/// What a filing noted under the header of its log, after the notes of cut values: the record
/// the post became, the value of the database's e-mail field and the first recorded value.
struct LogFiling
{
    qint64 recordNumber = 0; // 0: not noted (a log filed before these notes, or by another way)
    QByteArray sender;       // the e-mail field's value; when none, the mail's From address
    QByteArray firstValue;
};
/// The note lines of a filing: "FiledRecord: 12", "FiledSender: ann@example.org" (only with a
/// value), "FiledFirstValue: Ann Lee"; line breaks in values become spaces.
QList<QByteArray> FilingNoteLines(const LogFiling &filing);
/// Whether a line under a log's header is a note of the filing (cut values, the filing itself).
bool IsLogNoteLine(QByteArrayView line);
/// The address of a From header's value: the part inside <>, else the value without spaces.
QByteArray AddressOfFrom(QByteArrayView value);

/// A log's header and what its filing noted.
struct LogSummary
{
    LogHeader header;
    LogFiling filing;
};
/// The header and the filing's notes, read from the top of the log only (no further than the
/// mail's own headers): without a noted sender, the address of the mail's From is taken. None
/// as for ReadLogHeader.
std::optional<LogSummary> ReadLogSummary(const QString &path);
/// The mail of a log as it arrived: its text after the header lines and the notes under them.
QByteArray LogMail(const QByteArray &logText);

/// One listed log.
struct FormPostRow
{
    QString path;
    QString fileName;
    LogHeader header;
    LogFiling filing;
};
/// The *.msg logs of the folder in name order that belong to the list, with their headers and
/// the filing's notes. A file larger than any log is skipped unread, one that cannot be opened or
/// has no complete header is skipped; the reason of each is added to skipped when given.
std::vector<FormPostRow> ListFormPosts(const QString &formPostsFolder, FormPostList list, const foundation::Clock &clock,
                                       QStringList *skipped = nullptr);

/// Set MessageState of each log (recycle: "Normal"; delete outside the Deleted list: "Deleted").
/// Returns the paths that could not be changed.
QStringList MarkFormPosts(const QStringList &paths, const QByteArray &state);
/// Erase the log files (delete in the Deleted list). Returns the paths that could not be removed.
QStringList EraseFormPosts(const QStringList &paths);
/// At shutdown, when RemoveDeletedFormsOnExit is set: erase every log in the "Deleted" state.
/// Returns how many were removed.
int RemoveDeletedFormPostsOnExit(const foundation::Settings &settings);
/// First run: DateReceived of logs 00000000.msg to 00000003.msg set to today. Returns a line for
/// each log that could not be rewritten (empty when all went well).
[[nodiscard]] QStringList FirstRunFixFormPosts(const foundation::Settings &settings, const foundation::Clock &clock);

/// The text of a log handed to the parser again: from the line feed that ends the line holding
/// the first "Message-ID" (ignoring case) on, or the whole text when there is none after it.
QByteArray ReprocessText(const QByteArray &logText);

/// What Delete does in a list: outside "Deleted" the logs are marked without a question; there
/// the user is asked and the files are removed.
enum class FormPostDeletion { MarkDeleted, AskThenErase };
FormPostDeletion DeletionIn(FormPostList list);
/// Recycle serves only the "Deleted" list.
bool RecycleAvailable(FormPostList list);
/// The question before logs are removed for good, and its title.
QString EraseFormPostsQuestion();
QString DeleteFormPostTitle();
/// The mail of a log: its text after the five header lines.
QByteArray LogOriginalMessage(const QByteArray &logText);
/// The note of the information window.
QString FormPostLogNote();

} // namespace ostrivane::intake
