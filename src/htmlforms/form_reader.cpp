#include "htmlforms/form_reader.h"

#include "htmlforms/attribute_rules.h"
#include "htmlforms/text_search.h"

#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"

#include <QFile>

#include <array>
#include <cmath>
#include <limits>

namespace ostrivane {

using namespace htmlforms;

namespace {

constexpr QLatin1String WorkSuffix(". . .");

// Bytes the reader may look at per byte of form text, plus a fixed allowance.
constexpr qint64 FormReadingWorkLimit = 32;
constexpr qint64 FormReadingWorkAllowance = qint64(16) << 20;

// Lines of a byte view; a line ends at CR LF, LF or a lone CR, and the ends are dropped.
class LineCursor
{
public:
    explicit LineCursor(QByteArrayView bytes) : m_bytes(bytes) {}
    bool atEnd() const { return m_at >= m_bytes.size(); }
    QByteArrayView next()
    {
        const qsizetype start = m_at;
        qsizetype end = start;
        while (end < m_bytes.size() && m_bytes[end] != '\n' && m_bytes[end] != '\r')
            ++end;
        m_at = end;
        if (m_at < m_bytes.size() && m_bytes[m_at] == '\r')
            ++m_at;
        if (m_at < m_bytes.size() && m_bytes[m_at] == '\n' && (m_at == end || m_bytes[m_at - 1] == '\r'))
            ++m_at;
        return m_bytes.sliced(start, end - start);
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};

// The next find of a fixed string at or after a position, remembered so that a scan which
// moves forward searches each stretch of the text once.
class ForwardFinder
{
public:
    ForwardFinder(QByteArrayView text, QByteArray needle, bool ignoreCase)
        : m_text(text), m_needle(std::move(needle)), m_ignoreCase(ignoreCase) {}

    qsizetype needleSize() const { return m_needle.size(); }

    qsizetype find(qsizetype from)
    {
        if (from >= m_searchedFrom && (m_found < 0 || m_found >= from))
            return m_found;
        m_searchedFrom = from;
        m_found = m_ignoreCase ? indexOfIgnoringCase(m_text, m_needle, from) : indexOfChar(m_text, m_needle[0], from);
        return m_found;
    }

private:
    QByteArrayView m_text;
    QByteArray m_needle;
    bool m_ignoreCase;
    qsizetype m_searchedFrom = std::numeric_limits<qsizetype>::max();
    qsizetype m_found = -1;
};

QByteArray openingOf(QByteArrayView tag)
{
    return '<' + tag.toByteArray();
}

QByteArray closingOf(QByteArrayView tag)
{
    return "</" + tag.toByteArray() + '>';
}

void reportStatus(FormImportProgress *progress, const QString &text)
{
    if (progress)
        progress->statusChanged(text);
}

} // namespace

QString NoFormMessage()
{
    return QStringLiteral("This HTML Document does not contain a form.");
}

QString FormTooLargeMessage()
{
    return QStringLiteral("This HTML Document's form is too large or too tangled to read.");
}

QByteArray ExtractElementTextFromFile(const QString &path, QByteArrayView tag)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Mapped rather than read: only the lines up to the element's end are touched.
    QByteArray readBytes;
    QByteArrayView bytes;
    if (file.size() > 0) {
        if (uchar *map = file.map(0, file.size()))
            bytes = QByteArrayView(reinterpret_cast<const char *>(map), file.size());
        else
            bytes = readBytes = file.readAll();
    }
    const QByteArray opening = openingOf(tag);
    const QByteArray closing = closingOf(tag);

    LineCursor lines(bytes);
    while (!lines.atEnd()) {
        const QByteArrayView line = lines.next();
        const qsizetype at = indexOfIgnoringCase(line, opening);
        if (at < 0)
            continue;
        QByteArrayView part = line.sliced(at);
        if (lines.atEnd())
            return part.toByteArray();
        QByteArray collected;
        for (;;) {
            const qsizetype close = indexOfIgnoringCase(part, closing);
            if (close >= 0) {
                collected += part.first(close + closing.size());
                return collected;
            }
            collected += part;
            if (lines.atEnd())
                return collected;
            part = lines.next();
        }
    }
    return {};
}

QByteArray ExtractElementText(QByteArrayView text, QByteArrayView tag)
{
    const QByteArray opening = openingOf(tag);
    const qsizetype at = indexOfIgnoringCase(text, opening);
    if (at < 0)
        return {};
    const QByteArray closing = closingOf(tag);
    const qsizetype close = indexOfIgnoringCase(text, closing, at + 1);
    if (close >= 0)
        return text.sliced(at, close + closing.size() - at).toByteArray();
    const qsizetype gt = indexOfChar(text, '>', at + opening.size());
    if (gt >= 0)
        return text.sliced(at, gt - at).toByteArray();
    return text.sliced(at).toByteArray();
}

QByteArray StripLayoutCharacters(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r')
            out.append(c);
    return out;
}

QByteArray NormaliseElementText(QByteArrayView text)
{
    // Replacing "  " by " " until none is left collapses every run of spaces; with no double
    // spaces left, dropping the space after each '>' and then after each '<' cannot create a
    // new occurrence. So a space goes exactly when the character kept before it is a space,
    // '>' or '<', and one pass gives the repeated replacements' result.
    QByteArray out(text.size(), Qt::Uninitialized);
    char *to = out.data();
    const char *start = to;
    for (const char c : text) {
        if (c == ' ' && to != start && (to[-1] == ' ' || to[-1] == '>' || to[-1] == '<'))
            continue;
        *to++ = c;
    }
    out.truncate(to - start);
    return out;
}

RadioGroup CollectRadioGroup(QByteArrayView text)
{
    RadioGroup group;
    const QByteArray name = GetAttributeValue(text, "name");
    const QByteArray type = GetAttributeValue(text, "type");
    if (name.isEmpty() || type.isEmpty())
        return group;
    static constexpr QByteArrayView input("<input");
    for (qsizetype at = indexOfIgnoringCase(text, input); at >= 0;
         at = indexOfIgnoringCase(text, input, at + 1)) {
        const qsizetype gt = indexOfChar(text, '>', at + 1);
        if (gt < 0)
            continue;
        const QByteArrayView tag = text.sliced(at, gt - at + 1);
        if (SameText(GetAttributeValue(tag, "name"), name) && SameText(GetAttributeValue(tag, "type"), type)) {
            group.text += tag;
            chargeSearchWork(tag.size());
        }
        group.lastClose = gt;
        // The next name anywhere after this tag, whatever element carries it, ends the group
        // when it differs.
        if (GetAttributeValue(text.sliced(gt), "name") != name || searchWorkExceeded())
            break;
    }
    return group;
}

QString ImportFormFields(const QString &documentPath, FieldList &list, ImportMode mode,
                         FormImportProgress *progress)
{
    list.formTag.clear();
    if (!QFile::exists(documentPath))
        return {};
    reportStatus(progress, QStringLiteral("Searching HTML Document for Form") + WorkSuffix);
    const QByteArray extracted = ExtractElementTextFromFile(documentPath, "form");
    if (extracted.isEmpty())
        return NoFormMessage();
    const qsizetype originalLength = extracted.size();
    reportStatus(progress, QStringLiteral("Form Found. Filtering Layout for Import") + WorkSuffix);
    const QByteArray form = StripLayoutCharacters(extracted);

    // The rows as they were, should the document prove too costly to read.
    const std::vector<FieldRow> rowsBefore = list.rows;
    if (mode == ImportMode::Import)
        list.rows.clear();
    // Well-formed forms take a few passes over their text; the reader's rules let overlapping
    // tags cost the square of the length, which such a limit stops.
    const SearchWorkLimit workLimit(FormReadingWorkLimit * qint64(form.size()) + FormReadingWorkAllowance);
    {
        const qsizetype open = form.indexOf('<');
        const qsizetype close = open >= 0 ? form.indexOf('>', open) : -1;
        if (close >= 0)
            list.formTag = form.sliced(open, close - open + 1);
    }

    const QByteArrayView text(form);
    // The position each element name was last found at, and where its closing tag is.
    std::array<ForwardFinder, 3> openings = {
        ForwardFinder(text, openingOf(HtmlTagNames[1]), true),
        ForwardFinder(text, openingOf(HtmlTagNames[2]), true),
        ForwardFinder(text, openingOf(HtmlTagNames[3]), true),
    };
    std::array<ForwardFinder, 3> closings = {
        ForwardFinder(text, closingOf(HtmlTagNames[1]), true),
        ForwardFinder(text, closingOf(HtmlTagNames[2]), true),
        ForwardFinder(text, closingOf(HtmlTagNames[3]), true),
    };
    ForwardFinder greaterThan(text, QByteArrayLiteral(">"), false);
    const QByteArray ordinaryText = CapitalisedTypeName(0);

    qsizetype resume = 0; // index where the next search starts
    for (;;) {
        if (workLimit.exceeded()) {
            list.rows = rowsBefore;
            return FormTooLargeMessage();
        }
        qsizetype at = -1;
        size_t entry = 0;
        for (size_t e = 0; e < openings.size(); ++e) {
            const qsizetype found = openings[e].find(resume);
            if (found >= 0 && (at < 0 || found < at)) {
                at = found;
                entry = e;
            }
        }
        if (at < 0)
            return {};

        if (progress) {
            // Against the length before layout characters went, rounded half to even.
            const int percent = int(std::nearbyint(double(at + 1) / double(originalLength) * 100.0));
            progress->percentChanged(percent, QString::number(percent) + QLatin1Char('%'));
        }
        resume = at + 1;
        const qsizetype gt = greaterThan.find(at);
        if (gt < 0)
            continue;

        QByteArray element;
        if (entry == 0) {
            const QByteArrayView tag = text.sliced(at, gt - at + 1);
            if (GetAttributeValue(tag, "type") == "radio") {
                const RadioGroup group = CollectRadioGroup(text.sliced(at));
                element = group.text;
                if (group.lastClose >= 0)
                    resume = at + group.lastClose + 1;
            } else {
                element = tag.toByteArray();
            }
        } else {
            // ExtractElementText on the rest of the form, with the closing tag's search shared
            // across elements.
            const qsizetype close = closings[entry].find(at + 1);
            element = close >= 0 ? text.sliced(at, close + closings[entry].needleSize() - at).toByteArray()
                                 : text.sliced(at, gt - at).toByteArray();
        }
        chargeSearchWork(element.size());
        element = NormaliseElementText(element);
        const QByteArray name = GetNameValue(element);
        if (name.isEmpty())
            continue;
        reportStatus(progress, QStringLiteral("Found '") + decodeStoredText(name) + QStringLiteral("'. Searching")
                                   + WorkSuffix);
        if (mode == ImportMode::Import) {
            list.rows.push_back({name, element, ordinaryText});
        } else {
            for (FieldRow &row : list.rows)
                if (SameText(row.field, name))
                    row.html = element;
        }
    }
}

} // namespace ostrivane
