#include "htmlforms/attribute_rules.h"

#include "htmlforms/text_search.h"

#include "foundation/text_codec.h"

#include <optional>

namespace ostrivane::htmlforms {

using namespace foundation;


namespace {

bool isHtmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr QByteArrayView CommentOpening("<!--");
constexpr QByteArrayView CommentClosing("-->");

// What a '<' begins.
enum class Markup { None, Comment, StartTag, OtherTag };

Markup markupAt(QByteArrayView text, qsizetype lt)
{
    const QByteArrayView rest = text.sliced(lt);
    if (rest.startsWith(CommentOpening))
        return Markup::Comment;
    if (rest.size() < 2)
        return Markup::None;
    if (isAsciiLetter(rest[1]))
        return Markup::StartTag;
    // End tags, declarations (<!DOCTYPE ...>) and processing instructions.
    if ((rest[1] == '/' && rest.size() > 2 && isAsciiLetter(rest[2])) || rest[1] == '!' || rest[1] == '?')
        return Markup::OtherTag;
    return Markup::None;
}

// Index just past the comment starting at lt: after its "-->", or the end of an unclosed one.
qsizetype commentEnd(QByteArrayView text, qsizetype lt)
{
    const qsizetype close = indexOfIgnoringCase(text, CommentClosing, lt + CommentOpening.size());
    return close < 0 ? text.size() : close + CommentClosing.size();
}

// Walks the attributes of the tag whose '<' is at lt, in order, handing each name and value to
// found until it returns true. A value is quoted by '"' or '\'' (a '>' inside does not end the
// tag; an unclosed quote runs to the next '>'), or runs unquoted to white space or '>'; spaces
// may stand around the '='. Returns the index of the tag's '>', -1 when it has none, or -2 when
// found stopped the walk.
template<typename Found>
qsizetype walkTag(QByteArrayView text, qsizetype lt, Found found)
{
    const qsizetype n = text.size();
    qsizetype i = lt + 1;
    if (i < n && text[i] == '/')
        ++i;
    while (i < n && !isHtmlSpace(text[i]) && text[i] != '/' && text[i] != '>')
        ++i; // the element name
    qsizetype result = -1;
    for (;;) {
        while (i < n && (isHtmlSpace(text[i]) || text[i] == '/'))
            ++i;
        if (i >= n)
            break;
        if (text[i] == '>') {
            result = i;
            break;
        }
        const qsizetype nameStart = i++; // a name may begin with '='
        while (i < n && !isHtmlSpace(text[i]) && text[i] != '/' && text[i] != '>' && text[i] != '=')
            ++i;
        const QByteArrayView name = text.sliced(nameStart, i - nameStart);
        QByteArrayView value;
        qsizetype j = i;
        while (j < n && isHtmlSpace(text[j]))
            ++j;
        if (j < n && text[j] == '=') {
            ++j;
            while (j < n && isHtmlSpace(text[j]))
                ++j;
            if (j < n && (text[j] == '"' || text[j] == '\'')) {
                qsizetype close = indexOfChar(text, text[j], j + 1);
                if (close >= 0) {
                    i = close + 1;
                } else {
                    close = indexOfChar(text, '>', j + 1);
                    i = close = close < 0 ? n : close;
                }
                value = text.sliced(j + 1, close - j - 1);
            } else {
                const qsizetype start = j;
                while (j < n && !isHtmlSpace(text[j]) && text[j] != '>')
                    ++j;
                value = text.sliced(start, j - start);
                i = j;
            }
        }
        if (found(name, value)) {
            result = -2;
            break;
        }
    }
    chargeSearchWork(qMin(i, n) - lt);
    return result;
}

bool sameAsciiText(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && indexOfIgnoringCase(a, b) == 0;
}

// The value of the first attribute so named in the text's tags, in document order: end tags,
// declarations and comments are passed over.
std::optional<QByteArrayView> firstAttribute(QByteArrayView text, QByteArrayView attribute, bool firstTagOnly)
{
    for (qsizetype lt = indexOfChar(text, '<'); lt >= 0;) {
        const Markup markup = markupAt(text, lt);
        qsizetype next = lt + 1;
        if (markup == Markup::Comment) {
            next = commentEnd(text, lt);
        } else if (markup != Markup::None) {
            std::optional<QByteArrayView> value;
            const auto match = [&](QByteArrayView name, QByteArrayView v) {
                if (markup == Markup::StartTag && sameAsciiText(name, attribute))
                    value = v;
                return value.has_value();
            };
            const qsizetype end = walkTag(text, lt, match);
            if (value)
                return value;
            if (end < 0 || (firstTagOnly && markup == Markup::StartTag))
                return std::nullopt;
            next = end + 1;
        }
        lt = indexOfChar(text, '<', next);
    }
    return std::nullopt;
}

} // namespace

QByteArray GetAttributeValue(QByteArrayView text, QByteArrayView attribute)
{
    return firstAttribute(text, attribute, false).value_or(QByteArrayView()).toByteArray();
}

QByteArray GetNameValue(QByteArrayView elementText)
{
    const std::optional<QByteArrayView> name = firstAttribute(elementText, "name", true);
    return name ? trimSpaces(*name).toByteArray() : QByteArray();
}

qsizetype TagEnd(QByteArrayView text, qsizetype lt)
{
    if (lt < 0 || lt >= text.size())
        return -1;
    return walkTag(text, lt, [](QByteArrayView, QByteArrayView) { return false; });
}

QByteArray RemoveComments(QByteArrayView text)
{
    QByteArray out;
    qsizetype from = 0;
    for (qsizetype at = indexOfIgnoringCase(text, CommentOpening); at >= 0;
         at = indexOfIgnoringCase(text, CommentOpening, from)) {
        out += text.sliced(from, at - from);
        from = commentEnd(text, at);
    }
    if (from == 0)
        return text.toByteArray();
    out += text.sliced(from);
    return out;
}

qsizetype IndexOutsideComments(QByteArrayView text, QByteArrayView needle, qsizetype from)
{
    for (;;) {
        const qsizetype found = indexOfIgnoringCase(text, needle, from);
        if (found < 0)
            return -1;
        const qsizetype comment = indexOfIgnoringCase(text.first(found), CommentOpening, from);
        if (comment < 0)
            return found;
        from = commentEnd(text, comment);
    }
}

QByteArray GetSpacedAttribute(QByteArrayView text, QByteArrayView attribute)
{
    const QByteArray spaced = ' ' + attribute.toByteArray();
    const qsizetype at = indexOfIgnoringCase(text, spaced);
    if (at < 0)
        return {};
    QByteArrayView rest = text.sliced(at + spaced.size());
    while (!rest.isEmpty() && rest.front() == ' ')
        rest = rest.sliced(1);
    rest = stripCharFromEnds(rest, '=');
    while (!rest.isEmpty() && rest.front() == ' ')
        rest = rest.sliced(1);

    if (!rest.isEmpty() && (rest.front() == '"' || rest.front() == '\'')) {
        const qsizetype close = indexOfChar(rest, rest.front(), 1);
        return close < 0 ? QByteArray() : rest.sliced(1, close - 1).toByteArray();
    }
    const qsizetype space = indexOfChar(rest, ' ');
    const qsizetype gt = indexOfChar(rest, '>');
    const qsizetype end = (gt >= 0 && (space < 0 || gt < space)) ? gt : space;
    if (end >= 0)
        return TrimWhitespace(rest.first(end));
    return rest.toByteArray();
}

namespace {

// The text of the option whose "<option" starts at the given index.
QByteArray optionTextAt(QByteArrayView text, qsizetype optionAt)
{
    QByteArrayView rest = text.sliced(optionAt + 7); // after "<option"
    const qsizetype gt = indexOfChar(rest, '>');
    if (gt >= 0)
        rest = rest.sliced(gt + 1);
    qsizetype end = indexOfIgnoringCase(rest, "</option>");
    if (end < 0)
        end = indexOfChar(rest, '<');
    if (end >= 0)
        rest = rest.first(end);
    return TrimWhitespace(rest);
}

} // namespace

QByteArray OptionText(QByteArrayView text, int n)
{
    qsizetype at = -1;
    for (int k = 0; k < n; ++k) {
        at = indexOfIgnoringCase(text, "<option", at + 1);
        if (at < 0)
            return {};
    }
    return at < 0 ? QByteArray() : optionTextAt(text, at);
}

QList<QByteArray> OptionTexts(QByteArrayView text)
{
    QList<QByteArray> options;
    for (qsizetype at = indexOfIgnoringCase(text, "<option"); at >= 0;
         at = indexOfIgnoringCase(text, "<option", at + 1)) {
        QByteArray option = optionTextAt(text, at);
        if (option.isEmpty())
            break;
        options.append(option);
    }
    return options;
}

QByteArray TrimWhitespace(QByteArrayView text)
{
    // The no-break space is one byte (160) in texts from older installations and two bytes in
    // UTF-8, where a lone 160 is the tail of another character (an "à" ends in it).
    const bool utf8 = isValidUtf8(text);
    const QByteArrayView noBreakUtf8("\xc2\xa0");
    auto isWhite = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
    for (;;) {
        if (!text.isEmpty() && isWhite(text.front()))
            text = text.sliced(1);
        else if (utf8 && text.startsWith(noBreakUtf8))
            text = text.sliced(2);
        else if (!utf8 && !text.isEmpty() && static_cast<unsigned char>(text.front()) == 160)
            text = text.sliced(1);
        else
            break;
    }
    for (;;) {
        if (!text.isEmpty() && isWhite(text.back()))
            text.chop(1);
        else if (utf8 && text.endsWith(noBreakUtf8))
            text.chop(2);
        else if (!utf8 && !text.isEmpty() && static_cast<unsigned char>(text.back()) == 160)
            text.chop(1);
        else
            break;
    }
    return text.toByteArray();
}

} // namespace ostrivane::htmlforms
