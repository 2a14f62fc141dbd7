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

namespace ostrivane::htmlforms {

using namespace foundation;
using namespace store;


namespace {

constexpr QLatin1String WorkSuffix(". . .");

// Bytes the reader may look at per byte of form text, plus a fixed allowance.
constexpr qint64 FormReadingWorkLimit = 32;
constexpr qint64 FormReadingWorkAllowance = qint64(16) << 20;

// The next find of a fixed string (without case) at or after a position, remembered so that a
// scan which moves forward searches each stretch of the text once.
class ForwardFinder
{
public:
    ForwardFinder(QByteArrayView text, QByteArray needle) : m_text(text), m_needle(std::move(needle)) {}

    qsizetype needleSize() const { return m_needle.size(); }

    qsizetype find(qsizetype from)
    {
        if (from >= m_searchedFrom && (m_found < 0 || m_found >= from))
            return m_found;
        m_searchedFrom = from;
        m_found = indexOfIgnoringCase(m_text, m_needle, from);
        return m_found;
    }

private:
    QByteArrayView m_text;
    QByteArray m_needle;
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

QByteArray ExtractElementTextFromFile(const QString &path, QByteArrayView tag, int nth)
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

    // Read as lines joined without their ends. A commented-out element is none.
    qsizetype at = IndexOutsideComments(bytes, opening);
    for (int skipped = 0; skipped < nth && at >= 0; ++skipped) {
        // The next element starts after this one's closing tag (or is none without one).
        const qsizetype close = IndexOutsideComments(bytes, closing, at);
        at = close < 0 ? -1 : IndexOutsideComments(bytes, opening, close + closing.size());
    }
    if (at < 0)
        return {};
    const qsizetype n = bytes.size();
    qsizetype lineEnd = at;
    while (lineEnd < n && bytes[lineEnd] != '\n' && bytes[lineEnd] != '\r')
        ++lineEnd;
    qsizetype nextLine = lineEnd;
    if (nextLine < n && bytes[nextLine] == '\r')
        ++nextLine;
    if (nextLine < n && bytes[nextLine] == '\n' && (nextLine == lineEnd || bytes[nextLine - 1] == '\r'))
        ++nextLine;
    // The last line of the file is taken to its end, whatever it holds.
    if (nextLine >= n)
        return bytes.sliced(at, lineEnd - at).toByteArray();
    const qsizetype close = IndexOutsideComments(bytes, closing, at);
    const qsizetype end = close < 0 ? n : close + closing.size();
    QByteArray collected;
    collected.reserve(end - at);
    // Lines are joined without their ends; only inside a tag does a line end stand for the
    // space a browser sees there, or "method=post" and "action=..." on the next line would run
    // into one attribute.
    bool inTag = false;
    for (const char c : bytes.sliced(at, end - at)) {
        if (c == '<')
            inTag = true;
        else if (c == '>')
            inTag = false;
        if (c != '\n' && c != '\r')
            collected.append(c);
        else if (inTag && !collected.isEmpty() && collected.back() != ' ' && collected.back() != '\t')
            collected.append(' ');
    }
    return collected;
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
    const qsizetype gt = TagEnd(text, at);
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
        const qsizetype gt = TagEnd(text, at);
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

namespace {

// The character references a page title is likely to hold; others stay as written.
QString decodeCharacterReferences(const QString &text)
{
    static const std::array<std::pair<QLatin1String, QChar>, 7> named = {{
        {QLatin1String("amp"), QLatin1Char('&')},
        {QLatin1String("lt"), QLatin1Char('<')},
        {QLatin1String("gt"), QLatin1Char('>')},
        {QLatin1String("quot"), QLatin1Char('"')},
        {QLatin1String("apos"), QLatin1Char('\'')},
        {QLatin1String("nbsp"), QLatin1Char(' ')},
        {QLatin1String("ndash"), QChar(0x2013)},
    }};
    QString out;
    out.reserve(text.size());
    for (qsizetype k = 0; k < text.size(); ++k) {
        const qsizetype semicolon = text[k] == QLatin1Char('&') ? text.indexOf(QLatin1Char(';'), k + 1) : -1;
        if (semicolon < 0 || semicolon - k > 10) {
            out += text[k];
            continue;
        }
        const QString name = text.mid(k + 1, semicolon - k - 1);
        bool decoded = false;
        if (name.startsWith(QLatin1Char('#'))) {
            bool number = false;
            const uint code = name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive) ? name.mid(2).toUInt(&number, 16)
                                                                                        : name.mid(1).toUInt(&number, 10);
            if (number && code > 0 && code <= 0x10FFFF && QChar::isPrint(char32_t(code))) {
                out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
                decoded = true;
            }
        } else {
            for (const auto &[entity, character] : named)
                if (name == entity) {
                    out += character;
                    decoded = true;
                }
        }
        if (decoded)
            k = semicolon;
        else
            out += text[k];
    }
    return out;
}

} // namespace

QByteArray DocumentTitle(const QString &documentPath)
{
    QFile file(documentPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.read(qint64(1) << 20);
    for (qsizetype at = indexOfIgnoringCase(text, "<title"); at >= 0; at = indexOfIgnoringCase(text, "<title", at + 1)) {
        // "<title>" or "<title lang=...>", not "<titles>".
        const qsizetype after = at + 6;
        if (after < text.size() && text[after] != '>' && text[after] != ' ' && text[after] != '\t'
            && text[after] != '\r' && text[after] != '\n')
            continue;
        const qsizetype open = text.indexOf('>', after);
        if (open < 0)
            return {};
        const qsizetype close = indexOfIgnoringCase(text, "</title", open + 1);
        if (close < 0)
            return {};
        const QString title =
            decodeCharacterReferences(decodeStoredText(text.sliced(open + 1, close - open - 1)).simplified());
        return encodeStoredText(title.simplified());
    }
    return {};
}

std::vector<DocumentForm> ListDocumentForms(const QString &documentPath, int maxForms)
{
    std::vector<DocumentForm> forms;
    for (int index = 0; index < maxForms; ++index) {
        FieldList list;
        if (!ImportFormFields(documentPath, list, ImportMode::Import, nullptr, index) || list.formTag.isEmpty())
            break;
        forms.push_back({list.formTag, GetAttributeValue(list.formTag, "name"), int(list.rows.size())});
    }
    return forms;
}

Status ImportFormFields(const QString &documentPath, FieldList &list, ImportMode mode,
                         FormImportProgress *progress, int formIndex)
{
    list.formTag.clear();
    if (!QFile::exists(documentPath))
        return Status::success();
    reportStatus(progress, QStringLiteral("Searching HTML Document for Form") + WorkSuffix);
    const QByteArray extracted = ExtractElementTextFromFile(documentPath, "form", std::max(formIndex, 0));
    if (extracted.isEmpty())
        return Status::failure(NoFormMessage(), int(FormImportError::NoForm));
    const qsizetype originalLength = extracted.size();
    reportStatus(progress, QStringLiteral("Form Found. Filtering Layout for Import") + WorkSuffix);
    // Commented-out elements are no fields: no post holds them.
    const QByteArray form = RemoveComments(StripLayoutCharacters(extracted));

    // The rows as they were, should the document prove too costly to read.
    const std::vector<FieldRow> rowsBefore = list.rows;
    if (mode == ImportMode::Import)
        list.rows.clear();
    // Well-formed forms take a few passes over their text; the reader's rules let overlapping
    // tags cost the square of the length, which such a limit stops.
    const SearchWorkLimit workLimit(FormReadingWorkLimit * qint64(form.size()) + FormReadingWorkAllowance);
    {
        const qsizetype open = form.indexOf('<');
        const qsizetype close = TagEnd(form, open);
        if (close >= 0)
            list.formTag = form.sliced(open, close - open + 1);
    }

    const QByteArrayView text(form);
    // The position each element name was last found at, and where its closing tag is.
    std::array<ForwardFinder, 3> openings = {
        ForwardFinder(text, openingOf(HtmlTagNames[1])),
        ForwardFinder(text, openingOf(HtmlTagNames[2])),
        ForwardFinder(text, openingOf(HtmlTagNames[3])),
    };
    std::array<ForwardFinder, 3> closings = {
        ForwardFinder(text, closingOf(HtmlTagNames[1])),
        ForwardFinder(text, closingOf(HtmlTagNames[2])),
        ForwardFinder(text, closingOf(HtmlTagNames[3])),
    };
    const QByteArray ordinaryText = CapitalisedTypeName(0);

    qsizetype resume = 0; // index where the next search starts
    for (;;) {
        if (workLimit.exceeded()) {
            list.rows = rowsBefore;
            return Status::failure(FormTooLargeMessage(), int(FormImportError::TooLarge));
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
            return Status::success();

        if (progress) {
            // Against the length before layout characters went, rounded half to even.
            const int percent = int(std::nearbyint(double(at + 1) / double(originalLength) * 100.0));
            progress->percentChanged(percent, QString::number(percent) + QLatin1Char('%'));
        }
        resume = at + 1;
        const qsizetype gt = TagEnd(text, at);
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

} // namespace ostrivane::htmlforms
