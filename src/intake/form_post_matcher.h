#pragma once

#include "intake/field_name_index.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace ostrivane::intake {

/// ParserMethod values.
enum class ParserMethodKind : int { Auto = 0, Mailto = 1, FormMail = 2, FormMailVariant = 3, Geocities = 4 };

/// At most this many databases are tried for one post.
inline constexpr int MaxFormPostCandidates = 301;

/// A database a form post may belong to.
struct FormPostCandidate
{
    QString definitionPath;
    QByteArray name;
    std::vector<int> fieldIds;          // recorded fields in definition order, ids in the name index
    std::vector<QByteArray> fieldNames; // the same fields' names as the definition spells them
    std::vector<bool> optional;         // per field: may be missing from a post (filed empty)
    int emailField = -1;                // the e-mail field among the recorded ones; -1: none
    // Made once for the run, not once per post filed.
    QString recordPath;                 // the record file beside the definition
    QList<QByteArray> recordedFields;   // fieldNames as the record file's appends check them
};

/// A value that was longer than its slot and is filed cut.
struct CutValue
{
    int field = 0;          // recorded field, from 0 in definition order
    QByteArray fieldName;
    qsizetype fullBytes = 0; // as found in the post
    qsizetype keptBytes = 0; // as filed (less than the slot when a UTF-8 sequence would be split)
};

/// "Message: cut from 150 to 120 bytes"
QByteArray CutValueText(const CutValue &cut);

/// The database a post matched and its values, one per recorded field, cut to 120 bytes.
struct FormPostMatch
{
    int candidate = -1;
    QList<QByteArray> values;
    std::vector<CutValue> cuts; // the values that did not fit, in field order
};

/// The database a mail came nearest to being filed into, and the recorded fields it lacked.
struct NearMiss
{
    QByteArray name;
    std::vector<QByteArray> missing; // in definition order
};

/// Decides which database a mail text belongs to. Each message is read once to find every field
/// name's first occurrence in every pattern; the databases are then tried in order.
class FormPostMatcher
{
public:
    /// method: ParserMethod (0 Auto to 4); separator: ValueSeparator.
    FormPostMatcher(int method, const QByteArray &separator);

    /// Add the next database (ignored beyond MaxFormPostCandidates). optionalFields: the names
    /// (ignoring case) of fields a post may leave out, such as check boxes; emailField: the
    /// position of the e-mail field among the recorded ones (-1: none).
    void addCandidate(const QString &definitionPath, const QByteArray &name, const std::vector<QByteArray> &recordedFields,
                      const QList<QByteArray> &optionalFields = {}, int emailField = -1);
    int candidateCount() const { return int(m_candidates.size()); }
    const FormPostCandidate &candidate(int i) const { return m_candidates[size_t(i)]; }
    /// The first database all of whose recorded fields occur in the text, leaving aside the
    /// optional ones (filed empty when missing) as long as one field occurs; none when no
    /// database matches.
    /// Line feeds without a carriage return (mail stored on Unix) are read as CR LF.
    std::optional<FormPostMatch> match(QByteArrayView text);
    /// Whether match() gives the values whole instead of cut to their slots (to show a value
    /// that was cut when it was filed).
    void setWholeValues(bool whole) { m_wholeValues = whole; }
    /// After match() found no database for a text: the database that lacks the fewest of its
    /// recorded fields in one pattern (the first of equals), when the text holds at least one of
    /// them; none otherwise.
    std::optional<NearMiss> nearestMiss() const;

private:
    std::optional<QList<QByteArray>> mailtoValues(const FormPostCandidate &c, QByteArrayView text) const;
    std::optional<QList<QByteArray>> lineValues(const FormPostCandidate &c, QByteArrayView text) const;
    static FormPostMatch cutToSlots(const FormPostCandidate &c, FormPostMatch match);

    int m_method;
    FieldNameIndex m_index;
    std::vector<FormPostCandidate> m_candidates;
    std::vector<PatternHits> m_hits;
    QByteArray m_withCrLf;
    bool m_wholeValues = false;
};

} // namespace ostrivane::intake
