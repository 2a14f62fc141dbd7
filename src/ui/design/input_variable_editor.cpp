/*
 * Implements a modal dialog that edits one field's entry as a set of input-element properties. The
 * entry is parsed into m_values and shown in the widgets by showValues(). On OK, takeValues()
 * copies the widgets back and BuildFieldEntry rebuilds the entry into m_result. A stacked panel
 * for each input type holds that type's extra properties, and the input-type combo switches
 * between them. Option-list edits change m_values.options at once, while the other widgets are
 * read only on accept; NumberBox pairs a digit-only box with a scroll bar kept in step with it.
 */
#include "ui/design/input_variable_editor.h"

#include "foundation/text_codec.h"
#include "foundation/vocabulary.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrivane::ui {

using namespace foundation;
using namespace htmlforms;

// A digit box with a small vertical scroll bar beside it. Moving the scroller writes its value
// into the box; typing moves the scroller when NumberBoxScrollerValue gives a value for the text.
class NumberBox : public QWidget
{
public:
    NumberBox(const QString &name, QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        m_box = new QLineEdit(this);
        m_box->setObjectName(name + QStringLiteral("Box"));
        // Digits only: whatever stands in the box is written into the element.
        m_box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_box));
        m_box->setMaxLength(9);
        // Sized for about five digits, although up to nine can be typed and scrolled into view.
        m_box->setFixedWidth(m_box->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
        m_scroller = new QScrollBar(Qt::Vertical, this);
        m_scroller->setObjectName(name + QStringLiteral("Scroller"));
        m_scroller->setRange(0, NumberBoxMaximum);
        // The upper arrow increases the value.
        m_scroller->setInvertedAppearance(true);
        m_scroller->setInvertedControls(true);
        m_scroller->setFixedHeight(m_box->sizeHint().height());
        layout->addWidget(m_box);
        layout->addWidget(m_scroller);
        connect(m_scroller, &QScrollBar::valueChanged, this, [this](int value) {
            // m_syncing is set while followText() moves the scroller, so that move does not
            // overwrite the text the user typed.
            if (!m_syncing)
                m_box->setText(QString::number(value));
        });
        // textEdited fires only for user typing, not for setText(), which is why setText() calls
        // followText() itself.
        connect(m_box, &QLineEdit::textEdited, this, [this] { followText(); });
    }

    QLineEdit *box() const { return m_box; }
    // Returned as Latin-1 bytes; the validator limits typed text to ASCII digits.
    QByteArray text() const { return m_box->text().toLatin1(); }
    void setText(const QByteArray &text)
    {
        m_box->setText(decodeStoredText(text));
        followText();
    }

private:
    // The scroller follows a whole number from 0 to 200; other text leaves it where it is.
    void followText()
    {
        // Only a value given by NumberBoxScrollerValue moves the scroller, and m_syncing is set
        // just for that call.
        if (const std::optional<int> value = NumberBoxScrollerValue(m_box->text().toLatin1())) {
            m_syncing = true;
            m_scroller->setValue(*value);
            m_syncing = false;
        }
    }

    QLineEdit *m_box = nullptr;
    QScrollBar *m_scroller = nullptr;
    bool m_syncing = false;
};

namespace {

// The combo index is cast straight to InputType, and panel k is built for InputType(k), so these
// eight names must stay in the enum's order.
const char *const InputTypeNames[] = {
    "Text Field - Normal", "Text Field - Multiline", "Text Field - Passworded", "Button",
    "Option List",         "Check Box",              "Radio Button",            "Hidden",
};

// The text format is set to plain so captions are never read as rich text.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The '&' letter in the caption becomes a shortcut that moves focus to the buddy.
QLabel *buddyLabel(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace

InputVariableEditor::InputVariableEditor(const QByteArray &fieldEntry, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("InputVariableEditor"));
    setWindowTitle(decodeStoredText(FieldEditorCaption(fieldEntry)));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    // m_values holds every property while the dialog is open; the widgets are filled from it by
    // showValues() at the end of construction.
    m_values = ParseFieldEntry(fieldEntry);

    // The top bar in the title-bar colours.
    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("topBar"));
    top->setAttribute(Qt::WA_StyledBackground);
    top->setStyleSheet(QStringLiteral("QWidget#topBar { background-color: palette(highlight); }"
                                      "#topBar > QLabel { color: palette(highlighted-text); font-weight: bold; }"));
    auto *topLayout = new QHBoxLayout(top);
    auto *icon = new QLabel(top);
    icon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(24, 24));
    m_dataType = new QComboBox(top);
    m_dataType->setObjectName(QStringLiteral("dataType"));
    // The combo index is the stored data type number, set and read back directly by showValues()
    // and takeValues().
    for (const char *name : FieldTypeNames)
        m_dataType->addItem(QLatin1String(name));
    topLayout->addWidget(icon);
    topLayout->addWidget(buddyLabel(QStringLiteral("Data Type:"), m_dataType, top));
    topLayout->addWidget(m_dataType, 1);

    m_inputType = new QComboBox(this);
    m_inputType->setObjectName(QStringLiteral("inputType"));
    for (const char *name : InputTypeNames)
        m_inputType->addItem(QLatin1String(name));

    m_size = new NumberBox(QStringLiteral("size"), this);
    m_maxNormal = new NumberBox(QStringLiteral("maxLengthNormal"), this);
    m_maxMultiline = new NumberBox(QStringLiteral("maxLengthMultiline"), this);
    m_maxPassworded = new NumberBox(QStringLiteral("maxLengthPassworded"), this);
    m_height = new NumberBox(QStringLiteral("height"), this);

    m_panels = new QStackedWidget(this);
    m_panels->setObjectName(QStringLiteral("panels"));
    m_panels->setFrameShape(QFrame::StyledPanel);
    // Panels must be built before showValues(), because the state combos, option list and dropdown
    // box it fills exist only once buildPanel() has run.
    for (int type = 0; type < 8; ++type)
        m_panels->addWidget(buildPanel(InputType(type)));

    m_valueTicked = new QCheckBox(QStringLiteral("&Value"), this);
    m_valueTicked->setObjectName(QStringLiteral("valueTicked"));
    m_value = new QLineEdit(this);
    m_value->setObjectName(QStringLiteral("value"));
    // Disabled until Value is ticked; the toggled connection keeps it in step, including when
    // showValues() sets the tick.
    m_value->setEnabled(false);
    connect(m_valueTicked, &QCheckBox::toggled, m_value, &QWidget::setEnabled);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *grid = new QGridLayout;
    grid->addWidget(buddyLabel(QStringLiteral("Input Type:"), m_inputType, this), 0, 0);
    grid->addWidget(m_inputType, 0, 1, 1, 2);
    grid->addWidget(m_panels, 1, 0, 1, 3);
    grid->addWidget(m_valueTicked, 2, 0);
    grid->addWidget(m_value, 2, 1, 1, 2);
    // Size sits outside the panels because it is shown whatever the input type.
    grid->addWidget(buddyLabel(QStringLiteral("&Size:"), m_size->box(), this), 3, 0);
    grid->addWidget(m_size, 3, 1);
    grid->addWidget(plainLabel(QStringLiteral("character(s) wide"), this), 3, 2);
    grid->setColumnStretch(2, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(top);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(9, 6, 9, 9);
    body->addLayout(grid);
    body->addWidget(buttons);
    layout->addLayout(body);

    // showValues() still calls chooseInputType() itself: for a stored TextNormal, index 0 is
    // already current, so no change signal would fire.
    connect(m_inputType, &QComboBox::currentIndexChanged, this, &InputVariableEditor::chooseInputType);
    showValues();
    // At least 420 pixels wide. The size stays fixed as panels switch, since a stacked widget asks
    // for the size of its largest page.
    setFixedSize(sizeHint().expandedTo(QSize(420, 0)));
}

InputVariableEditor::~InputVariableEditor() = default;

QWidget *InputVariableEditor::buildPanel(InputType type)
{
    // Created without a parent; adding it to m_panels reparents it.
    auto *panel = new QWidget;
    auto *grid = new QGridLayout(panel);
    const auto numberRow = [&](int row, const QString &caption, NumberBox *box, const QString &unit) {
        grid->addWidget(buddyLabel(caption, box->box(), panel), row, 0);
        grid->addWidget(box, row, 1);
        grid->addWidget(plainLabel(unit, panel), row, 2);
    };
    const auto nothing = [&] {
        auto *label = plainLabel(QStringLiteral("(no extra properties)"), panel);
        label->setAlignment(Qt::AlignCenter);
        grid->addWidget(label, 0, 0);
    };
    // The 'on' text is item 0 and 'off' is item 1, which showValues() and takeValues() map to true
    // and false.
    const auto initialState = [&](const QString &on, const QString &off, QComboBox *&choice, const QString &name) {
        choice = new QComboBox(panel);
        choice->setObjectName(name);
        choice->addItems({on, off});
        grid->addWidget(buddyLabel(QStringLiteral("&Initial State:"), choice, panel), 0, 0);
        grid->addWidget(choice, 0, 1);
    };
    switch (type) {
    case InputType::TextNormal:
        numberRow(0, QStringLiteral("Maximum &Length:"), m_maxNormal, QStringLiteral("characters"));
        break;
    case InputType::TextMultiline:
        numberRow(0, QStringLiteral("&Height:"), m_height, QStringLiteral("line(s) in height"));
        numberRow(1, QStringLiteral("Maximum &Length:"), m_maxMultiline, QStringLiteral("characters"));
        break;
    case InputType::TextPassworded:
        numberRow(0, QStringLiteral("Maximum &Length:"), m_maxPassworded, QStringLiteral("characters"));
        break;
    case InputType::Button:
    case InputType::Hidden:
        nothing();
        break;
    case InputType::OptionList: {
        m_option = new QLineEdit(QStringLiteral("Option1"), panel);
        m_option->setObjectName(QStringLiteral("option"));
        auto *add = new QPushButton(QStringLiteral("&Add"), panel);
        add->setObjectName(QStringLiteral("addOption"));
        // Not auto-default, so giving Add the focus does not make it the dialog's default button.
        add->setAutoDefault(false);
        m_options = new QListWidget(panel);
        m_options->setObjectName(QStringLiteral("options"));
        m_options->setMinimumHeight(90);
        const auto toolButton = [&](const QString &name, QStyle::StandardPixmap glyph, const QString &tip) {
            auto *button = new QToolButton(panel);
            button->setObjectName(name);
            button->setIcon(style()->standardIcon(glyph));
            button->setToolTip(tip);
            button->setAccessibleName(tip);
            return button;
        };
        QToolButton *remove = toolButton(QStringLiteral("removeOption"), QStyle::SP_DialogDiscardButton,
                                         QStringLiteral("Remove Option"));
        QToolButton *up = toolButton(QStringLiteral("moveOptionUp"), QStyle::SP_ArrowUp, QStringLiteral("Move Option Up"));
        QToolButton *down =
            toolButton(QStringLiteral("moveOptionDown"), QStyle::SP_ArrowDown, QStringLiteral("Move Option Down"));
        m_dropdown = new QCheckBox(QStringLiteral("&Dropdown List"), panel);
        m_dropdown->setObjectName(QStringLiteral("dropdownList"));
        grid->addWidget(buddyLabel(QStringLiteral("&Option:"), m_option, panel), 0, 0, 1, 2);
        grid->addWidget(m_option, 0, 2);
        grid->addWidget(add, 0, 3);
        grid->addWidget(remove, 1, 1, Qt::AlignTop);
        grid->addWidget(m_options, 1, 2, 2, 1);
        auto *moves = new QVBoxLayout;
        moves->addWidget(up);
        moves->addWidget(down);
        moves->addStretch();
        grid->addLayout(moves, 1, 3, 2, 1);
        grid->addWidget(m_dropdown, 3, 2);
        connect(add, &QPushButton::clicked, this, &InputVariableEditor::addOption);
        // Enter in the option box adds the option, just as the Add button does.
        connect(m_option, &QLineEdit::returnPressed, this, &InputVariableEditor::addOption);
        connect(remove, &QToolButton::clicked, this, &InputVariableEditor::removeOption);
        connect(up, &QToolButton::clicked, this, [this] { moveOption(-1); });
        connect(down, &QToolButton::clicked, this, [this] { moveOption(+1); });
        // Clicking an option loads its text into the option box.
        connect(m_options, &QListWidget::itemClicked, this, &InputVariableEditor::optionListClicked);
        connect(m_dropdown, &QCheckBox::toggled, this, [this](bool ticked) {
            // The size box is read into m_values first so SetDropdownList works from what is
            // typed, and its result is written back into the box.
            m_values.size = m_size->text();
            SetDropdownList(m_values, ticked);
            m_size->setText(m_values.size);
        });
        break;
    }
    case InputType::CheckBox:
        initialState(QStringLiteral("Checked"), QStringLiteral("Unchecked"), m_checkState, QStringLiteral("checkState"));
        break;
    case InputType::RadioButton:
        initialState(QStringLiteral("Selected"), QStringLiteral("Unselected"), m_radioState, QStringLiteral("radioState"));
        break;
    }
    // An extra stretching column and row after the used ones keep the panel's controls packed to
    // the top left.
    grid->setColumnStretch(grid->columnCount(), 1);
    grid->setRowStretch(grid->rowCount(), 1);
    return panel;
}

void InputVariableEditor::showValues()
{
    m_dataType->setCurrentIndex(m_values.dataType);
    m_size->setText(m_values.size);
    m_maxNormal->setText(m_values.maxLengthNormal);
    m_maxMultiline->setText(m_values.maxLengthMultiline);
    m_maxPassworded->setText(m_values.maxLengthPassworded);
    m_height->setText(m_values.height);
    m_checkState->setCurrentIndex(m_values.checkBoxChecked ? 0 : 1);
    m_radioState->setCurrentIndex(m_values.radioSelected ? 0 : 1);
    m_valueTicked->setChecked(m_values.valueTicked);
    m_value->setText(decodeStoredText(m_values.value));
    {
        // Signals are blocked so loading the stored flag does not run the dropdown handler and
        // change the size.
        const QSignalBlocker blocker(m_dropdown);
        m_dropdown->setChecked(m_values.dropdownList);
    }
    // Options are listed with none selected; entering the option-list panel picks one.
    refreshOptions(-1);
    m_inputType->setCurrentIndex(int(m_values.inputType));
    chooseInputType(int(m_values.inputType));
}

void InputVariableEditor::takeValues()
{
    m_values.dataType = m_dataType->currentIndex();
    // The combo index is cast straight back to the enum.
    m_values.inputType = InputType(m_inputType->currentIndex());
    m_values.size = m_size->text();
    m_values.maxLengthNormal = m_maxNormal->text();
    m_values.maxLengthMultiline = m_maxMultiline->text();
    m_values.maxLengthPassworded = m_maxPassworded->text();
    m_values.height = m_height->text();
    m_values.checkBoxChecked = m_checkState->currentIndex() == 0;
    m_values.radioSelected = m_radioState->currentIndex() == 0;
    m_values.valueTicked = m_valueTicked->isChecked();
    m_values.value = encodeStoredText(m_value->text());
    // Options are not copied here, because the option buttons already keep m_values.options
    // current.
    m_values.dropdownList = m_dropdown->isChecked();
}

void InputVariableEditor::chooseInputType(int index)
{
    m_panels->setCurrentIndex(index);
    // Entering the option-list panel loads the current or first option into the option box.
    if (InputType(index) == InputType::OptionList)
        optionListClicked();
}

void InputVariableEditor::refreshOptions(int select)
{
    // Rebuilt wholly from m_values.options; an out-of-range select, such as -1, leaves no row
    // current.
    m_options->clear();
    for (const QByteArray &option : m_values.options)
        m_options->addItem(decodeStoredText(option));
    if (select >= 0 && select < m_options->count())
        m_options->setCurrentRow(select);
}

void InputVariableEditor::addOption()
{
    // On failure the status message is shown and the list stays as it was; on success the new last
    // option is selected.
    const Status added = AddOption(m_values, encodeStoredText(m_option->text()));
    if (!added) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Error"), added.message(), QMessageBox::Ok, this);
        box.exec();
    } else {
        refreshOptions(int(m_values.options.size()) - 1);
    }
    // Focus goes back to the option box in both cases, ready for the next entry.
    m_option->setFocus();
}

void InputVariableEditor::removeOption()
{
    // The new row is computed from the removed one before refreshOptions() clears the list. With
    // three options, removing index 2 selects 1 and removing index 0 selects the next option at 0;
    // removing the only option gives -1, so nothing is selected.
    if (RemoveOption(m_values, m_options->currentRow()))
        refreshOptions(std::min(m_options->currentRow(), int(m_values.options.size()) - 1));
}

void InputVariableEditor::moveOption(int delta)
{
    // MoveOption returns the option's new index, or a negative value when it did not move.
    const qsizetype moved = MoveOption(m_values, m_options->currentRow(), delta);
    if (moved >= 0)
        refreshOptions(int(moved));
    m_options->setFocus();
}

void InputVariableEditor::optionListClicked()
{
    // A non-empty list with nothing current gets its first row, so the option box shows an option.
    if (m_options->count() > 0 && m_options->currentRow() < 0)
        m_options->setCurrentRow(0);
    const int row = m_options->currentRow();
    // QList::value() returns an empty array for a row past the end.
    const QByteArray text = row >= 0 ? m_values.options.value(row) : QByteArray();
    m_option->setText(decodeStoredText(OptionBoxText(text)));
    m_option->setFocus();
    // Selecting the whole text lets the next typing replace it.
    m_option->selectAll();
}

void InputVariableEditor::accept()
{
    // The widgets are copied into m_values before the entry is built, so every edit made since
    // showValues() reaches the result.
    takeValues();
    m_result = BuildFieldEntry(m_values);
    QDialog::accept();
}

QByteArray InputVariableEditor::edit(QWidget *parent, const QByteArray &fieldEntry)
{
    InputVariableEditor editor(fieldEntry, parent);
    // Cancel returns an empty array.
    if (editor.exec() != QDialog::Accepted)
        return {};
    return editor.fieldEntry();
}

} // namespace ostrivane::ui
