/*
 * Turns a stored field entry (element HTML, then '=' and one type digit) into FieldEditorValues
 * and back, and keeps the editor's option list in order. ParseFieldEntry reads attributes with the
 * editor's spaced rule and unescapes them. BuildElementHtml escapes them again, and
 * BuildFieldEntry adds '=' and the type digit, so a parsed entry rebuilds in the same layout. The
 * option rules refuse blank and repeated options, because the reader stops at a blank one when the
 * form is read again.
 */
#include "htmlforms/field_editor.h"

#include "htmlforms/attribute_rules.h"
#include "htmlforms/text_search.h"

#include "foundation/text_helpers.h"

#include <algorithm>

namespace ostrivane::htmlforms {

using namespace foundation;


namespace {

// The type is compared in lower case, so "CheckBox" maps like "checkbox"; an empty or unknown type
// falls through to TextNormal.
InputType inputTypeOf(const QByteArray &typeAttribute)
{
    const QByteArray type = typeAttribute.toLower();
    if (type == "password")
        return InputType::TextPassworded;
    if (type == "button")
        return InputType::Button;
    if (type == "checkbox")
        return InputType::CheckBox;
    if (type == "radio")
        return InputType::RadioButton;
    if (type == "hidden")
        return InputType::Hidden;
    return InputType::TextNormal; // "text", any other type, or none
}

// The reader takes an option's text without surrounding white space and stops at the first
// empty one.
bool isBlankOption(const QByteArray &option)
{
    // Blank means only TAB, LF, CR, space or no-break space, so " \t" is blank but "-" is not.
    return TrimWhitespace(option).isEmpty();
}

} // namespace

Status AddOption(FieldEditorValues &values, const QByteArray &option)
{
    if (isBlankOption(option))
        return Status::failure(QStringLiteral("An option needs a text: a blank option would end the list when the "
                                              "form is read again, and the options after it would be lost."));
    // The comparison is exact and case-sensitive, so "Red" and "red" can both be added.
    if (values.options.contains(option))
        return Status::failure(QStringLiteral("Option already exists in list!"));
    values.options.append(option);
    return Status::success();
}

bool RemoveOption(FieldEditorValues &values, qsizetype index)
{
    if (index < 0 || index >= values.options.size())
        return false;
    values.options.removeAt(index);
    return true;
}

qsizetype MoveOption(FieldEditorValues &values, qsizetype index, int delta)
{
    // Both ends are checked, so a move past either end leaves the list unchanged; for example,
    // index 0 with delta -1 gives target -1 and returns -1. On success the option's new index is
    // returned.
    const qsizetype target = index + delta;
    if (index < 0 || index >= values.options.size() || target < 0 || target >= values.options.size())
        return -1;
    values.options.swapItemsAt(index, target);
    return target;
}

void SetDropdownList(FieldEditorValues &values, bool ticked)
{
    values.dropdownList = ticked;
    // ParseFieldEntry reads a list back as a dropdown only when size is "1", so ticking must set
    // it. Unticking leaves size as it was.
    if (ticked)
        values.size = QByteArrayLiteral("1");
}

QByteArray OptionBoxText(const QByteArray &option)
{
    // An option that trimSpaces leaves empty is shown as "Option1".
    return trimSpaces(option).isEmpty() ? QByteArrayLiteral("Option1") : option;
}

bool NumberBoxAccepts(QByteArrayView text)
{
    // Empty text is accepted, because all_of holds on no characters; signs, spaces and points are
    // refused.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<int> NumberBoxScrollerValue(QByteArrayView text)
{
    bool whole = false;
    // Trimming lets " 12 " give 12. "-3" parses but fails the range check, and text too long for
    // an int makes toInt report failure.
    const int value = text.toByteArray().trimmed().toInt(&whole);
    if (!whole || value < 0 || value > NumberBoxMaximum)
        return std::nullopt;
    return value;
}

QByteArray EscapeElementText(QByteArrayView text)
{
    // Single pass, so an '&' that was already escaped is escaped again: "&amp;" becomes
    // "&amp;amp;". The '\'' character is left as it is.
    QByteArray escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '"': escaped += "&quot;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

QByteArray UnescapeElementText(QByteArrayView text)
{
    // At each '&' the names are tried in this order, and an unknown entity is copied unchanged,
    // starting with its '&'.
    static constexpr std::pair<const char *, char> Named[] = {
        {"&amp;", '&'}, {"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''},
    };
    QByteArray plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] != '&') {
            plain += text[i++];
            continue;
        }
        bool replaced = false;
        for (const auto &[entity, character] : Named) {
            const QByteArrayView name(entity);
            if (text.sliced(i).startsWith(name)) {
                plain += character;
                i += name.size();
                replaced = true;
                break;
            }
        }
        if (!replaced && text.sliced(i).startsWith("&#")) {
            // Decimal references to ASCII only: a wider character would need an encoding.
            qsizetype j = i + 2;
            int code = 0;
            // At most three digits are read (j stops at i + 5). So "&#65;" gives 'A', but in
            // "&#0065;" the fourth digit stands where ';' is needed, and the '&' is copied
            // literally.
            while (j < text.size() && j < i + 5 && text[j] >= '0' && text[j] <= '9')
                code = code * 10 + (text[j++] - '0');
            if (j > i + 2 && j < text.size() && text[j] == ';' && code > 0 && code < 128) {
                plain += char(code);
                i = j + 1;
                replaced = true;
            }
        }
        if (!replaced)
            plain += text[i++];
    }
    return plain;
}

FieldEditorValues ParseFieldEntry(const QByteArray &description)
{
    FieldEditorValues values;
    values.name = GetSpacedAttribute(description, "name");
    if (!description.isEmpty()) {
        // The entry's last character is its type digit, e.g. '3' in "<input ...>=3".
        const char digit = description.back();
        // A type digit the list does not hold reads as the first entry.
        if (digit >= '0' && digit <= '7')
            values.dataType = digit - '0';
    }
    // Drops the trailing '=' and the digit, the two characters BuildFieldEntry appends.
    const QByteArray html = description.size() >= 2 ? description.chopped(2) : QByteArray();

    // The element name runs from the second character to the first space, CR or TAB; without
    // one the element cannot be told and is taken as a plain text input.
    const qsizetype end =
        std::find_if(html.begin(), html.end(), [](char c) { return c == ' ' || c == '\r' || c == '\t'; }) - html.begin();
    // For example, "<select name=..." has its first space at 7, and sliced(1, 6) gives "select".
    const QByteArray element = end >= 1 && end < html.size() ? html.sliced(1, end - 1).toLower() : QByteArray();

    QByteArray size, maxLength, rows, value;
    if (element == "textarea") {
        values.inputType = InputType::TextMultiline;
        rows = GetSpacedAttribute(html, "rows");
        size = GetSpacedAttribute(html, "cols");
        value = GetSpacedAttribute(html, "value");
        maxLength = GetSpacedAttribute(html, "maxlength");
    } else if (element == "input") {
        size = GetSpacedAttribute(html, "size");
        maxLength = GetSpacedAttribute(html, "maxlength");
        value = GetSpacedAttribute(html, "value");
        values.inputType = inputTypeOf(GetSpacedAttribute(html, "type"));
        // Any "checked" in the element text counts, found without case and anywhere in the tag,
        // not only as an attribute.
        const bool checked = containsIgnoringCase(html, "checked");
        if (values.inputType == InputType::CheckBox)
            values.checkBoxChecked = checked;
        else if (values.inputType == InputType::RadioButton)
            values.radioSelected = checked;
    } else if (element == "select") {
        values.inputType = InputType::OptionList;
        size = GetSpacedAttribute(html, "size");
        // Tested before unescaping, so only a size read exactly as "1" marks a dropdown.
        values.dropdownList = size == "1";
        for (const QByteArray &option : OptionTexts(html))
            values.options.append(UnescapeElementText(option));
    }
    // What the editor shows is the text a browser would show; it is escaped again on the way out.
    size = UnescapeElementText(size);
    maxLength = UnescapeElementText(maxLength);
    rows = UnescapeElementText(rows);
    value = UnescapeElementText(value);

    // Empty attributes keep the defaults FieldEditorValues already holds.
    if (!size.isEmpty())
        values.size = size;
    if (!maxLength.isEmpty()) {
        // Each text type keeps its own maximum length; for the other types a maxlength read here
        // is dropped.
        switch (values.inputType) {
        case InputType::TextNormal: values.maxLengthNormal = maxLength; break;
        case InputType::TextMultiline: values.maxLengthMultiline = maxLength; break;
        case InputType::TextPassworded: values.maxLengthPassworded = maxLength; break;
        default: break;
        }
    }
    if (!rows.isEmpty())
        values.height = rows;
    // A value is ticked only when a non-empty one was read, so value="" comes back unticked.
    if (!value.isEmpty()) {
        values.valueTicked = true;
        values.value = value;
    }
    return values;
}

QByteArray BuildElementHtml(const FieldEditorValues &values)
{
    // Typed text is escaped, so a quote cannot end its value and break the compiled form.
    const auto q = [](const QByteArray &text) { return Quoted(EscapeElementText(text)); };
    // The name is quoted as typed, without the escaping the other values get.
    const QByteArray name = "name=" + Quoted(values.name);
    const QByteArray value = values.valueTicked ? " value=" + q(values.value) : QByteArray();
    switch (values.inputType) {
    case InputType::TextNormal:
        return "<input " + name + " size=" + q(values.size) + " maxlength=" + q(values.maxLengthNormal)
               + " type=" + Quoted("text") + value + ">";
    case InputType::TextPassworded:
        return "<input " + name + " size=" + q(values.size) + " maxlength=" + q(values.maxLengthPassworded)
               + " type=" + Quoted("password") + value + ">";
    case InputType::TextMultiline:
        return "<textarea " + name + " cols=" + q(values.size) + " maxlength=" + q(values.maxLengthMultiline)
               + " rows=" + q(values.height) + value + "></textarea>";
    case InputType::Button:
        // A button always carries its caption, ticked or not.
        return "<input " + name + " type=" + Quoted("button") + " value=" + q(values.value) + ">";
    case InputType::OptionList: {
        QByteArray html = "<select " + name + " size=" + q(values.size) + ">";
        // Every option equal to the chosen value without case is marked selected, and the value is
        // trimmed first.
        const QByteArray chosen = trimSpaces(values.value).toByteArray();
        for (const QByteArray &option : values.options) {
            if (isBlankOption(option))
                continue;
            // Each option goes on its own line after CR LF and a TAB; OptionTexts reads them back
            // one "<option" at a time.
            html += CrLf() + '\t' + "<option";
            if (values.valueTicked && SameText(option, chosen))
                html += " selected";
            html += " value=" + q(option) + ">" + EscapeElementText(option) + "</option>";
        }
        return html + CrLf() + "</select>";
    }
    case InputType::CheckBox:
    case InputType::RadioButton:
    case InputType::Hidden: {
        const char *type = values.inputType == InputType::CheckBox      ? "checkbox"
                           : values.inputType == InputType::RadioButton ? "radio"
                                                                        : "hidden";
        // Only the matching type's flag counts, so a hidden input is never written as checked.
        const bool checked = (values.inputType == InputType::CheckBox && values.checkBoxChecked)
                             || (values.inputType == InputType::RadioButton && values.radioSelected);
        return "<input " + name + " type=" + Quoted(type) + (checked ? " checked" : "") + value + ">";
    }
    }
    // Reached only for an InputType value none of the cases name; it gives empty HTML.
    return {};
}

QByteArray BuildFieldEntry(const FieldEditorValues &values)
{
    // Types outside 0 to 7 are stored as 0, so the entry always ends in the single digit
    // ParseFieldEntry reads.
    const int type = values.dataType >= 0 && values.dataType <= 7 ? values.dataType : 0;
    return BuildElementHtml(values) + '=' + QByteArray::number(type);
}

QByteArray FieldEditorCaption(const QByteArray &description)
{
    // When the entry has no name attribute, the caption is just the prefix.
    return "Edit Input Variable: " + GetSpacedAttribute(description, "name");
}

} // namespace ostrivane::htmlforms
