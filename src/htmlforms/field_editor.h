#pragma once

#include "foundation/result.h"

#include <QByteArray>
#include <QList>

#include <optional>

// A field entry is a field's element HTML, "=", and its data type index as one digit. The field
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

/// Remove the option at index (from 0); false when there is none.
bool RemoveOption(FieldEditorValues &values, qsizetype index);
/// Exchange the option at index with its neighbour delta (-1 up, +1 down); the moved option's
/// new index, or -1 when it cannot move that way (first up, last down).
qsizetype MoveOption(FieldEditorValues &values, qsizetype index, int delta);
/// "&Dropdown List": ticking it makes the list one line high (size "1"); unticking changes nothing.
void SetDropdownList(FieldEditorValues &values, bool ticked);
/// What the option box shows for a chosen option: its text, or "Option1" when it is blank.
QByteArray OptionBoxText(const QByteArray &option);

/// Highest value a number box's scroller reaches (the lowest is 0).
inline constexpr int NumberBoxMaximum = 200;
/// Whether a number box takes the text: digits only (an empty box too, while typing).
bool NumberBoxAccepts(QByteArrayView text);
/// Where a number box's scroller goes for the box's text: the whole number when it lies within
/// 0 to NumberBoxMaximum; none (the scroller stays) otherwise.
std::optional<int> NumberBoxScrollerValue(QByteArrayView text);

/// Text for an attribute value or an option: '&', '"', '<' and '>' as "&amp;", "&quot;", "&lt;",
/// "&gt;", so typed text cannot end the value or the tag, or start a tag, in the compiled form.
QByteArray EscapeElementText(QByteArrayView text);
/// The text as a browser shows it: "&amp;", "&quot;", "&lt;", "&gt;", "&#39;", "&apos;" and
/// decimal "&#34;"-style references back to their characters; anything else stays.
QByteArray UnescapeElementText(QByteArrayView text);

/// The editor's values for a field entry.
FieldEditorValues ParseFieldEntry(const QByteArray &description);
/// The element HTML the editor builds from its values. Blank options are left out; values,
/// options and numbers are written escaped (EscapeElementText).
QByteArray BuildElementHtml(const FieldEditorValues &values);
/// The new field entry: the built HTML, "=", the data type digit.
QByteArray BuildFieldEntry(const FieldEditorValues &values);
/// The editor's caption for a field entry: "Edit Input Variable: NAME".
QByteArray FieldEditorCaption(const QByteArray &description);

} // namespace ostrivane::htmlforms
