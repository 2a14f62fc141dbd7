/*
 * Picks the database a form-post mail belongs to and pulls out its field values. addCandidate
 * registers each database's recorded fields in a shared name index. match() scans the text once
 * into m_hits, keeping each field name's first position per pattern, then tries the candidates in
 * the order they were added. nearestMiss() reads the same m_hits, so it only describes the text
 * most recently passed to match().
 */
#include "intake/form_post_matcher.h"

#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "intake/form_post_values.h"
#include "store/definition_file.h"
#include "store/record_file.h"

namespace ostrivane::intake {

using namespace foundation;
using namespace store;

QByteArray CutValueText(const CutValue &cut)
{
    return cut.fieldName + ": cut from " + QByteArray::number(cut.fullBytes) + " to " + QByteArray::number(cut.keptBytes)
        + " bytes";
}

FormPostMatcher::FormPostMatcher(int method, const QByteArray &separator)
    : m_method(method)
    , m_index(separator)
{
}

void FormPostMatcher::addCandidate(const QString &definitionPath, const QByteArray &name,
                                   const std::vector<QByteArray> &recordedFields, const QList<QByteArray> &optionalFields,
                                   int emailField)
{
    // Candidates past the limit are dropped without notice, so a database added after the limit is
    // never tried.
    if (candidateCount() >= MaxFormPostCandidates)
        return;
    FormPostCandidate c{definitionPath, name, {}, recordedFields, {}, emailField, RecordFilePath(definitionPath),
                        QList<QByteArray>(recordedFields.begin(), recordedFields.end())};
    c.fieldIds.reserve(recordedFields.size());
    for (const QByteArray &field : recordedFields) {
        c.fieldIds.push_back(m_index.add(field));
        // A field is optional when any name in optionalFields equals it ignoring case; duplicates
        // in that list change nothing.
        bool optional = false;
        for (const QByteArray &o : optionalFields)
            optional = optional || SameText(o, field);
        c.optional.push_back(optional);
    }
    m_candidates.push_back(std::move(c));
}

namespace {

// Every needed field was found, and at least one field at all: a database whose fields are all
// optional must not take every mail.
template<typename Found>
bool enoughFound(const FormPostCandidate &c, Found found)
{
    // For example, with needed field A and optional B: finding only B fails, finding only A
    // succeeds, and finding neither fails. If every field is optional, at least one must still be
    // found.
    bool any = false;
    for (size_t k = 0; k < c.fieldIds.size(); ++k) {
        const bool here = found(c.fieldIds[k]);
        if (!here && !c.optional[k])
            return false;
        any = any || here;
    }
    return any;
}

} // namespace

std::optional<QList<QByteArray>> FormPostMatcher::mailtoValues(const FormPostCandidate &c, QByteArrayView text) const
{
    if (!enoughFound(c, [this](int id) { return m_hits[size_t(id)].mailtoEquals >= 0; }))
        return std::nullopt;
    QList<QByteArray> values;
    values.reserve(qsizetype(c.fieldIds.size()));
    for (int id : c.fieldIds) {
        // A missing optional field has position -1 and is filed as an empty value, so values stay
        // one per recorded field, in definition order.
        const qsizetype at = m_hits[size_t(id)].mailtoEquals;
        values.append(at < 0 ? QByteArray() : MailtoValue(text, at));
    }
    return values;
}

std::optional<QList<QByteArray>> FormPostMatcher::lineValues(const FormPostCandidate &c, QByteArrayView text) const
{
    auto matchAt = [this](const PatternHits &hits) -> qsizetype {
        switch (ParserMethodKind(m_method)) {
        case ParserMethodKind::Auto:
            // Auto takes the first pattern that found this field, in the order FormMail, variant,
            // Geocities. Different fields of one post may therefore come from different patterns.
            return hits.formMail >= 0 ? hits.formMail : hits.variant >= 0 ? hits.variant : hits.geocities;
        case ParserMethodKind::FormMail: return hits.formMail;
        case ParserMethodKind::FormMailVariant: return hits.variant;
        case ParserMethodKind::Geocities: return hits.geocities;
        // Mailto has no line pattern, so it yields -1 and no field counts as found.
        case ParserMethodKind::Mailto: break;
        }
        return -1;
    };
    if (!enoughFound(c, [this, &matchAt](int id) { return matchAt(m_hits[size_t(id)]) >= 0; }))
        return std::nullopt;
    QList<QByteArray> values;
    values.reserve(qsizetype(c.fieldIds.size()));
    for (int id : c.fieldIds) {
        const qsizetype at = matchAt(m_hits[size_t(id)]);
        values.append(at < 0 ? QByteArray() : LineValue(text, at, m_index.nameLength(id), m_index.separator()));
    }
    return values;
}

// Each value cut to its slot; the ones that lose bytes are noted so that the user hears of it.
FormPostMatch FormPostMatcher::cutToSlots(const FormPostCandidate &c, FormPostMatch match)
{
    for (qsizetype k = 0; k < match.values.size(); ++k) {
        QByteArray &value = match.values[k];
        // Only values longer than the slot are cut. A value of exactly MaxAppendedValueBytes is
        // kept whole and not noted.
        if (value.size() <= MaxAppendedValueBytes)
            continue;
        const qsizetype full = value.size();
        value = cutToBytes(value, MaxAppendedValueBytes);
        // keptBytes is read after cutting and may be below the slot, as cutToBytes may stop short
        // of splitting a character.
        match.cuts.push_back({int(k), c.fieldNames[size_t(k)], full, value.size()});
    }
    return match;
}

std::optional<FormPostMatch> FormPostMatcher::match(QByteArrayView text)
{
    // Mailto is tried only under Auto or Mailto, and line patterns under every method except
    // Mailto. Under Auto, mailto wins for a candidate when both would match.
    const bool tryMailto = m_method == int(ParserMethodKind::Auto) || m_method == int(ParserMethodKind::Mailto);
    const bool tryLines = m_method != int(ParserMethodKind::Mailto);
    if (m_candidates.empty())
        return std::nullopt;
    // The values of the line patterns end at a carriage return.
    if (m_index.scan(text, m_hits)) {
        // Clearing the old copy first frees it before the new one is built, so two converted
        // messages are never held at once. text then views this member, which keeps the bytes
        // alive while values are read.
        m_withCrLf = QByteArray(); // the last message's copy goes first
        m_withCrLf = MailTextWithCrLf(text);
        text = m_withCrLf;
        // The scan is repeated because positions found in the unconverted text would point to the
        // wrong bytes in the CR LF copy.
        m_index.scan(text, m_hits);
    }
    for (int i = 0; i < candidateCount(); ++i) {
        const FormPostCandidate &c = m_candidates[size_t(i)];
        if (c.fieldIds.empty())
            continue; // a database without recorded fields never matches
        std::optional<QList<QByteArray>> values;
        if (tryMailto)
            values = mailtoValues(c, text);
        if (!values && tryLines)
            values = lineValues(c, text);
        // The first matching candidate wins, even if a later one would fit more fields.
        if (values)
            return m_wholeValues ? FormPostMatch{i, std::move(*values), {}} : cutToSlots(c, FormPostMatch{i, std::move(*values), {}});
    }
    return std::nullopt;
}

std::optional<NearMiss> FormPostMatcher::nearestMiss() const
{
    const bool tryMailto = m_method == int(ParserMethodKind::Auto) || m_method == int(ParserMethodKind::Mailto);
    const bool tryLines = m_method != int(ParserMethodKind::Mailto);
    // The patterns the method tries, as match() reads them.
    const auto found = [this, tryMailto, tryLines](const PatternHits &hits, bool mailto) {
        if (mailto)
            return tryMailto && hits.mailtoEquals >= 0;
        if (!tryLines)
            return false;
        switch (ParserMethodKind(m_method)) {
        case ParserMethodKind::Auto: return hits.formMail >= 0 || hits.variant >= 0 || hits.geocities >= 0;
        case ParserMethodKind::FormMail: return hits.formMail >= 0;
        case ParserMethodKind::FormMailVariant: return hits.variant >= 0;
        case ParserMethodKind::Geocities: return hits.geocities >= 0;
        case ParserMethodKind::Mailto: break;
        }
        return false;
    };
    std::optional<NearMiss> nearest;
    for (const FormPostCandidate &c : m_candidates) {
        for (const bool mailto : {true, false}) {
            // Each candidate is counted twice, once against mailto and once against the lines.
            // Optional fields count as missing here too.
            NearMiss miss{c.name, {}};
            for (size_t k = 0; k < c.fieldIds.size(); ++k)
                if (!found(m_hits[size_t(c.fieldIds[k])], mailto))
                    miss.missing.push_back(c.fieldNames[k]);
            // A candidate without recorded fields has zero of zero missing, so it is skipped as
            // well.
            if (miss.missing.size() == c.fieldIds.size())
                continue; // not one field of it: no sign of this database
            // The strict comparison keeps the earlier of two misses with equal counts.
            if (!nearest || miss.missing.size() < nearest->missing.size())
                nearest = std::move(miss);
        }
    }
    return nearest;
}

} // namespace ostrivane::intake
