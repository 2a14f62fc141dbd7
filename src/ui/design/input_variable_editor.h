#pragma once

#include "htmlforms/field_editor.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QScrollBar;
class QStackedWidget;

namespace ostrivane::ui {

/// A number box: the text the HTML takes, and a scroller from 0 to 200 beside it.
class NumberBox;

/// "Edit Input Variable": one field's form element and data type, from a field entry (the HTML,
/// "=", the type digit) and back. The rules are the core's (htmlforms/field_editor.h).
class InputVariableEditor : public QDialog
{
    Q_OBJECT
public:
    explicit InputVariableEditor(const QByteArray &fieldEntry, QWidget *parent = nullptr);
    ~InputVariableEditor() override;

    /// Open the editor modally; the new field entry, or empty when the user cancelled.
    static QByteArray edit(QWidget *parent, const QByteArray &fieldEntry);

    /// The field entry that OK built (empty before OK and after Cancel).
    const QByteArray &fieldEntry() const { return m_result; }

    void accept() override;

private:
    QWidget *buildPanel(htmlforms::InputType type);
    void showValues();
    void takeValues();
    void chooseInputType(int index);
    void addOption();
    void removeOption();
    void moveOption(int delta);
    void optionListClicked();
    void refreshOptions(int select);

    htmlforms::FieldEditorValues m_values;
    QByteArray m_result;

    QComboBox *m_dataType = nullptr;
    QComboBox *m_inputType = nullptr;
    QStackedWidget *m_panels = nullptr;
    QCheckBox *m_valueTicked = nullptr;
    QLineEdit *m_value = nullptr;
    NumberBox *m_size = nullptr;
    NumberBox *m_maxNormal = nullptr;
    NumberBox *m_maxMultiline = nullptr;
    NumberBox *m_maxPassworded = nullptr;
    NumberBox *m_height = nullptr;
    QLineEdit *m_option = nullptr;
    QListWidget *m_options = nullptr;
    QCheckBox *m_dropdown = nullptr;
    QComboBox *m_checkState = nullptr;
    QComboBox *m_radioState = nullptr;
};

} // namespace ostrivane::ui
