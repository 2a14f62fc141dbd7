#pragma once

#include "foundation/result.h"

#include <QByteArray>
#include <QList>

// A FieldSpec is a field's element HTML, "=", and its data type index as one digit. The field
// editor shows it as a few plain values and rebuilds the HTML from them in fixed shapes.

namespace ostrivane::htmlforms {

/// The editor's input types, in the order of its list.
enum class InputType {
    TextNormal = 0,
    TextMultiline = 1,
    TextPassworded = 2,
    Button = 3,
    OptionList = 4,
    CheckBox = 5,
    RadioButton = 6,
    Hidden = 7,
};

/// The editor's values, with the window's starting values as defaults.
struct FieldEditorValues
{
    QByteArray name;             // the element's name (kept for the rebuilt HTML)
    int dataType = 0;            // FieldTypeNames index
    InputType inputType = InputType::TextNormal;
    QByteArray size = QByteArrayLiteral("20");
    QByteArray maxLengthNormal = QByteArrayLiteral("20");
    QByteArray maxLengthMultiline = QByteArrayLiteral("200");
    QByteArray maxLengthPassworded = QByteArrayLiteral("20");
    QByteArray height = QByteArrayLiteral("5");
    bool checkBoxChecked = false;   // "Checked" rather than "Unchecked"
    bool radioSelected = false;     // "Selected" rather than "Unselected"
    bool valueTicked = false;
    QByteArray value;
    QList<QByteArray> options;
    bool dropdownList = false;
};

/// The "&Add" rule of the option list: append the option. Refuses, leaving the list, a blank
/// option (read back, it would end the list and lose the options after it) and one already in
/// the list ("Option already exists in list!").
foundation::Status AddOption(FieldEditorValues &values, const QByteArray &option);

/// The editor's values for a FieldSpec.
FieldEditorValues ParseFieldSpec(const QByteArray &description);
/// The element HTML the editor builds from its values. Blank options are left out.
QByteArray BuildElementHtml(const FieldEditorValues &values);
/// The new FieldSpec: the built HTML, "=", the data type digit.
QByteArray BuildFieldSpec(const FieldEditorValues &values);
/// The editor's caption for a FieldSpec: "Edit Input Variable: NAME".
QByteArray FieldEditorCaption(const QByteArray &description);

} // namespace ostrivane::htmlforms
