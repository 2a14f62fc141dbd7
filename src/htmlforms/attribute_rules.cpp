#include "htmlforms/attribute_rules.h"

#include "htmlforms/text_search.h"

#include "foundation/text_codec.h"

namespace ostrivane {

using namespace htmlforms;

QByteArray GetAttributeValue(QByteArrayView text, QByteArrayView attribute)
{
    const qsizetype at = indexOfIgnoringCase(text, attribute);
    if (at < 0)
        return {};
    const qsizetype equals = indexOfChar(text, '=', at);
    if (equals < 0)
        return {};
    const QByteArrayView rest = text.sliced(equals + 1);

    // Another '=' further on: the value is cut two characters before it (the start of the next
    // attribute's name, roughly), then at the first terminator.
    const qsizetype nextEquals = indexOfChar(rest, '=');
    if (nextEquals >= 0) {
        if (nextEquals < 1)
            return {}; // "==": nothing before the next attribute
        const qsizetype space = indexOfChar(rest, ' ');
        const qsizetype close = indexOfChar(rest, '>');
        const char terminator = (close >= 0 && (space < 0 || close < space)) ? '>' : ' ';
        QByteArrayView value = rest.first(nextEquals - 1);
        const qsizetype cut = indexOfChar(value, terminator);
        if (cut >= 0)
            value = value.first(cut);
        return stripCharFromEnds(value, '"').toByteArray();
    }

    const qsizetype quote = indexOfChar(rest, '"');
    if (quote >= 0) {
        qsizetype end = indexOfChar(rest, '"', quote + 1);
        if (end < 0)
            end = indexOfChar(rest, ' ');
        if (end >= 0)
            return end > quote ? rest.sliced(quote + 1, end - quote - 1).toByteArray() : QByteArray();
        return stripCharFromEnds(rest.sliced(quote + 1), '>').toByteArray();
    }

    const qsizetype space = indexOfChar(rest, ' ');
    if (space >= 0)
        return trimSpaces(rest.first(space)).toByteArray();
    return stripCharFromEnds(rest, '>').toByteArray();
}

QByteArray GetNameValue(QByteArrayView elementText)
{
    static constexpr QByteArrayView marker(" name=");
    const qsizetype at = indexOfIgnoringCase(elementText, marker);
    if (at < 0)
        return {};
    const QByteArrayView rest = elementText.sliced(at + marker.size());
    // A quote anywhere later wins over an earlier space, also for an unquoted name.
    qsizetype end = indexOfChar(rest, '"', 1);
    if (end < 0)
        end = indexOfChar(rest, ' ', 1);
    if (end < 0)
        end = indexOfChar(rest, '>', 1);
    if (end < 0)
        return {}; // an unquoted name running to the end of the text: no name
    QByteArrayView name = trimSpaces(rest.first(end));
    name = stripCharFromEnds(name, '"');
    return trimSpaces(name).toByteArray();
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

    if (!rest.isEmpty() && rest.front() == '"') {
        const qsizetype close = indexOfChar(rest, '"', 1);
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

} // namespace ostrivane
