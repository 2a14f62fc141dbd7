#include "htmlforms/field_editor.h"

#include "htmlforms/attribute_rules.h"
#include "htmlforms/text_search.h"

#include "foundation/text_helpers.h"

#include <algorithm>

namespace ostrivane::htmlforms {

using namespace foundation;


namespace {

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
    return TrimWhitespace(option).isEmpty();
}

} // namespace

Status AddOption(FieldEditorValues &values, const QByteArray &option)
{
    if (isBlankOption(option))
        return Status::failure(QStringLiteral("An option needs a text: a blank option would end the list when the "
                                              "form is read again, and the options after it would be lost."));
    if (values.options.contains(option))
        return Status::failure(QStringLiteral("Option already exists in list!"));
    values.options.append(option);
    return Status::success();
}

FieldEditorValues ParseFieldSpec(const QByteArray &description)
{
    FieldEditorValues values;
    values.name = GetSpacedAttribute(description, "name");
    if (!description.isEmpty()) {
        const char digit = description.back();
        // A type digit the list does not hold reads as the first entry.
        if (digit >= '0' && digit <= '7')
            values.dataType = digit - '0';
    }
    const QByteArray html = description.size() >= 2 ? description.chopped(2) : QByteArray();

    // The element name runs from the second character to the first space, CR or TAB; without
    // one the element cannot be told and is taken as a plain text input.
    const qsizetype end =
        std::find_if(html.begin(), html.end(), [](char c) { return c == ' ' || c == '\r' || c == '\t'; }) - html.begin();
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
        const bool checked = containsIgnoringCase(html, "checked");
        if (values.inputType == InputType::CheckBox)
            values.checkBoxChecked = checked;
        else if (values.inputType == InputType::RadioButton)
            values.radioSelected = checked;
    } else if (element == "select") {
        values.inputType = InputType::OptionList;
        size = GetSpacedAttribute(html, "size");
        values.dropdownList = size == "1";
        values.options = OptionTexts(html);
    }

    if (!size.isEmpty())
        values.size = size;
    if (!maxLength.isEmpty()) {
        switch (values.inputType) {
        case InputType::TextNormal: values.maxLengthNormal = maxLength; break;
        case InputType::TextMultiline: values.maxLengthMultiline = maxLength; break;
        case InputType::TextPassworded: values.maxLengthPassworded = maxLength; break;
        default: break;
        }
    }
    if (!rows.isEmpty())
        values.height = rows;
    if (!value.isEmpty()) {
        values.valueTicked = true;
        values.value = value;
    }
    return values;
}

QByteArray BuildElementHtml(const FieldEditorValues &values)
{
    const QByteArray name = "name=" + Quoted(values.name);
    const QByteArray value = values.valueTicked ? " value=" + Quoted(values.value) : QByteArray();
    switch (values.inputType) {
    case InputType::TextNormal:
        return "<input " + name + " size=" + Quoted(values.size) + " maxlength=" + Quoted(values.maxLengthNormal)
               + " type=" + Quoted("text") + value + ">";
    case InputType::TextPassworded:
        return "<input " + name + " size=" + Quoted(values.size) + " maxlength="
               + Quoted(values.maxLengthPassworded) + " type=" + Quoted("password") + value + ">";
    case InputType::TextMultiline:
        return "<textarea " + name + " cols=" + Quoted(values.size) + " maxlength="
               + Quoted(values.maxLengthMultiline) + " rows=" + Quoted(values.height) + value + "></textarea>";
    case InputType::Button:
        // A button always carries its caption, ticked or not.
        return "<input " + name + " type=" + Quoted("button") + " value=" + Quoted(values.value) + ">";
    case InputType::OptionList: {
        QByteArray html = "<select " + name + " size=" + Quoted(values.size) + ">";
        const QByteArray chosen = trimSpaces(values.value).toByteArray();
        for (const QByteArray &option : values.options) {
            if (isBlankOption(option))
                continue;
            html += CrLf() + '\t' + "<option";
            if (values.valueTicked && SameText(option, chosen))
                html += " selected";
            html += " value=" + Quoted(option) + ">" + option + "</option>";
        }
        return html + CrLf() + "</select>";
    }
    case InputType::CheckBox:
    case InputType::RadioButton:
    case InputType::Hidden: {
        const char *type = values.inputType == InputType::CheckBox      ? "checkbox"
                           : values.inputType == InputType::RadioButton ? "radio"
                                                                        : "hidden";
        const bool checked = (values.inputType == InputType::CheckBox && values.checkBoxChecked)
                             || (values.inputType == InputType::RadioButton && values.radioSelected);
        return "<input " + name + " type=" + Quoted(type) + (checked ? " checked" : "") + value + ">";
    }
    }
    return {};
}

QByteArray BuildFieldSpec(const FieldEditorValues &values)
{
    const int type = values.dataType >= 0 && values.dataType <= 7 ? values.dataType : 0;
    return BuildElementHtml(values) + '=' + QByteArray::number(type);
}

QByteArray FieldEditorCaption(const QByteArray &description)
{
    return "Edit Input Variable: " + GetSpacedAttribute(description, "name");
}

} // namespace ostrivane::htmlforms
