#pragma once

#include "events/event_file.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The composer's rules: how an event opens in it, the recipient selection text, the send-mode
// check, searching the message, and the two looks at the database (how many records meet the
// conditions now, and one record merged into the message).

namespace ostrivane::foundation {
class Clock;
} // namespace ostrivane::foundation

namespace ostrivane::events {

/// A stored timing text ("Kind=lines") as the composer keeps it ("Kind" CR LF "lines").
[[nodiscard]] QByteArray ComposerTimingText(const QByteArray &storedTimingText);
/// The selection text of a To value: ",3,5,7" for "3,5,7,"; empty for everyone on the database.
[[nodiscard]] QByteArray SelectionTextOfTo(const QByteArray &to);
/// The encoding menu's captions, in menu order.
[[nodiscard]] QStringList EncodingCaptions();
/// The menu entry a stored Encoding marks: the caption without "&" equal to it, else Base64 (0).
[[nodiscard]] int EncodingIndex(const QByteArray &stored);
/// What recipients meet when the attachments of a list ("path; path; ") go out in an encoding
/// (a stored Encoding or a menu caption): empty when their mail programs open them, else the
/// warning to show (Binhex40 always; x-UUencode when a file is not text).
[[nodiscard]] QString EncodingWarning(const QByteArray &encoding, const QByteArray &attachmentList);
/// "1" High, "5" Low, anything else Normal.
[[nodiscard]] EventDraft::Priority PriorityOfStored(const QByteArray &stored);
/// The entry whose path equals the Database value ignoring case; nothing when none does.
[[nodiscard]] std::optional<int> DatabaseIndexOfPath(const QStringList &paths, const QByteArray &database);
/// "New Message - (no subject)": the caption, " - " and the subject, "(no subject)" when empty.
[[nodiscard]] QString ComposerCaption(bool editing, const QString &subject);
/// What a subject box left empty shows (as placeholder text) and stores: "(no subject)".
[[nodiscard]] QString NoSubjectText();
/// The subject an event stores for the subject box's text: the default for an empty box.
[[nodiscard]] QByteArray StoredSubject(const QString &boxText);
/// The subject box's text for a stored subject: empty for the default, which the placeholder
/// shows, so that a message saved without a subject reopens without one.
[[nodiscard]] QString SubjectBoxText(const QByteArray &stored);

/// The records of a selection text (",3,5,7") in order, each once: pieces that are no record
/// number, and numbers beyond the last record, are dropped.
[[nodiscard]] QList<int> SelectionRecords(const QByteArray &selectionText, qsizetype recordCount);
/// ",3,5,7" for records 3, 5, 7; empty for none.
[[nodiscard]] QByteArray SelectionText(const QList<int> &records);
/// The list with the records added at its end, those already in it left out.
[[nodiscard]] QList<int> AddRecipients(QList<int> list, const QList<int> &added);

/// The first database field whose variable ("%Name%", any case) the text holds; nothing when
/// none does. A BCC series carries one text for all, so such a message cannot go as BCC.
[[nodiscard]] std::optional<QByteArray> RecordVariableIn(const QByteArray &text, const QList<QByteArray> &fieldNames);
/// The same for a whole message: its subject is merged like its text.
[[nodiscard]] std::optional<QByteArray> RecordVariableIn(const QByteArray &subject, const QByteArray &text,
                                                         const QList<QByteArray> &fieldNames);

/// What the composer says of a CC the mails cannot fully use: the pieces left out, named;
/// empty when every address is usable.
[[nodiscard]] QString CcProblemText(const QByteArray &cc);
/// The question asked then, and its title.
[[nodiscard]] QString SendModeIssueTitle();

/// The attachments line after one more file: each path followed by "; ".
[[nodiscard]] QString AppendAttachment(const QString &line, const QString &path);
/// A text file's lines as the message takes them: each line preceded by a line break.
[[nodiscard]] QString TextFileInsertion(const QByteArray &fileBytes);

enum class FindWord { Part, Whole };
enum class FindCase { Ignore, Match };
/// Position of the first match at or after `from`; -1 when there is none. A whole-word match
/// has no letter, digit or underscore on either side.
[[nodiscard]] qsizetype FindInText(const QString &text, const QString &what, qsizetype from, FindWord word, FindCase letterCase);
/// "Finished searching. Made n replacement(s)."
[[nodiscard]] QString FinishedReplacingText(int replacements);

/// How many of a database's records meet the clauses of a stored conditional timing text now.
struct MatchCount
{
    qint64 matching = 0;
    qint64 total = 0;
};
[[nodiscard]] MatchCount CountMatchingRecords(const QString &definitionPath, const QByteArray &storedTimingText,
                                              const foundation::Clock &clock);
/// "12 of 340 records match now".
[[nodiscard]] QString MatchCountText(const MatchCount &count);

/// One record merged into the subject and the message, as a send run would mail it.
struct MergePreview
{
    bool found = false;       // the record exists
    QString subject;
    QString text;
    QString address;          // the e-mail field's value, trimmed
    bool addressValid = false;
};
[[nodiscard]] MergePreview PreviewRecord(const QString &definitionPath, qint64 record, const QByteArray &subject,
                                         const QByteArray &text);

} // namespace ostrivane::events
