#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <atomic>
#include <optional>

// From a record back to the form post it was filed from: a record file keeps no trace of its
// post and a log names no record, so the logs of the record's database are read again with the
// parser and the one whose values, cut as the parser cuts them, are the record's is taken.

namespace ostrivane::foundation {
struct Settings;
} // namespace ostrivane::foundation

namespace ostrivane::intake {

/// Whether a stored value may be the parser's cut of a longer one: the parser keeps the first
/// 120 bytes, or up to three fewer when the 121st byte falls inside a character of several
/// bytes (UTF-8 sequences are at most four bytes long). A value typed by the user can be as long,
/// so this says "may", never "was".
bool MayBeCutValue(QByteArrayView stored);

/// What to look for: a record's values as stored (one per recorded field, definition order) and
/// the field whose whole value is wanted.
struct RecordPostQuery
{
    QString definitionPath;
    QList<QByteArray> values;
    int field = 0;
};

/// How a form post was found to be the record's.
enum class RecordPostAgreement {
    AllValues,        // every value of the record is the post's
    FieldAndEmail,    // the field and the e-mail address are the post's (others edited since)
    FieldOnly,        // the field alone (the database has no e-mail field)
};

/// The form post a record came from.
struct RecordPostFound
{
    QString logPath;
    QByteArray whole; // the field's value as the mail holds it, uncut
    bool cut = false; // whether the parser had to cut it to file it
    RecordPostAgreement agreement = RecordPostAgreement::AllValues;
    int otherWholeValues = 0; // further logs agreeing as well whose whole value differs
};

/// Among the form-post logs (*.msg of FormPostsFolder, name order) whose header names the
/// query's database, the one whose values agree best with the record: all values first, else
/// the field and the e-mail field (the field alone when the database has none). Only headers are
/// read of other databases' logs. The settings' parser method is tried first, then the others,
/// as the post may have been filed under another one. None when no log agrees or the search is
/// cancelled (cancel checked between logs).
std::optional<RecordPostFound> FindRecordFormPost(const foundation::Settings &settings, const RecordPostQuery &query,
                                                  const std::atomic_bool *cancel = nullptr);

} // namespace ostrivane::intake
