/*
 * Builds the modal welcome dialog from the Options table. Each entry becomes a flat tool button
 * with its description beside it in a grid, and a click records that entry's choice and closes the
 * dialog as accepted. Close or Escape rejects it and leaves the choice as None. m_buttons keeps
 * each choice with its button, in table order, so button() can look one up. The check box starts
 * from the constructor's argument and is read back after exec returns.
 */
#include "ui/shell/welcome_dialog.h"

#include "ui/shell/desktop_shell.h"
#include "ui/shell/product_icon.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ostrivane::ui {

namespace {

// One row of the dialog: the choice a click reports, the button text with its & mnemonic, and the
// description shown beside the button.
struct Option
{
    WelcomeDialog::Choice choice;
    const char *button;
    const char *description;
};

// Mnemonics chosen so that none repeats "C&lose" or "Always &Show Welcome".
constexpr Option Options[] = {
    {WelcomeDialog::Choice::RunOstrivane, "&Run Ostrivane",
     "Open Ostrivane for use of all of the below functions, plus much more!"},
    {WelcomeDialog::Choice::CreateMessage, "Create a &Message",
     "Immediately start creating a New Message to any of your created Databases."},
    {WelcomeDialog::Choice::CreateDatabase, "Create a &Database",
     "Starting Ostrivane for the first time? You'll need to create a Database using this Wizard."},
    {WelcomeDialog::Choice::MaintainDatabase, "Main&tain a Database",
     "Maintain your Databases' records (Add, Remove, Edit) with the Viewer/Editor."},
    {WelcomeDialog::Choice::ImportMailbox, "Im&port a Mailbox",
     "Your Inbox full of forms? Ostrivane will import from your email client's mailbox instantly!"},
    {WelcomeDialog::Choice::Help, "&Help",
     "Need a start or a helping hand? Ostrivane's thorough tutorials will guide you."},
};

} // namespace

WelcomeDialog::WelcomeDialog(bool showWelcome, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Welcome!"));
    setModal(true);

    auto *picture = new QLabel;
    picture->setPixmap(ProductPicture(48, devicePixelRatioF()));
    auto *heading = new QLabel(QStringLiteral("S e l e c t   a n   O p t i o n"));
    heading->setObjectName(QStringLiteral("welcomeHeading"));
    heading->setTextFormat(Qt::PlainText);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.5);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    auto *top = new QHBoxLayout;
    top->addWidget(picture);
    top->addSpacing(8);
    top->addWidget(heading, 1);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    QFont buttonFont = font();
    buttonFont.setBold(true);
    // widest tracks the largest button size hint so column 0 fits the longest label. For example,
    // hints of 110, 140 and 125 pixels give a minimum column width of 140 + 12 = 152.
    int widest = 0;
    int row = 0;
    for (const Option &option : Options) {
        auto *button = new QToolButton;
        button->setText(QString::fromLatin1(option.button));
        button->setAutoRaise(true);
        button->setFont(buttonFont);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // Expanding width makes every button fill column 0 to the same width, whatever its text.
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // StrongFocus lets Tab and clicks reach the auto-raised tool buttons.
        button->setFocusPolicy(Qt::StrongFocus);
        widest = std::max(widest, button->sizeHint().width());
        auto *description = new QLabel(QString::fromLatin1(option.description));
        description->setTextFormat(Qt::PlainText);
        description->setWordWrap(true);
        grid->addWidget(button, row, 0);
        grid->addWidget(description, row, 1);
        // The choice is copied into the lambda, so each button reports its own row's choice.
        const Choice choice = option.choice;
        connect(button, &QToolButton::clicked, this, [this, choice] { choose(choice); });
        m_buttons.append({choice, button});
        ++row;
    }
    grid->setColumnMinimumWidth(0, widest + 12);
    // The description column is at least about 52 average characters wide, and it takes all the
    // extra width through its stretch.
    grid->setColumnMinimumWidth(1, fontMetrics().averageCharWidth() * 52);
    grid->setColumnStretch(1, 1);

    auto *rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    m_alwaysShow = new QCheckBox(QStringLiteral("Always &Show Welcome"));
    m_alwaysShow->setChecked(showWelcome);
    auto *close = new QPushButton(QStringLiteral("C&lose"));
    // With auto-default off, Close does not become the default button when it has focus, so Enter
    // does not press it.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_alwaysShow);
    bottom->addStretch(1);
    bottom->addWidget(close);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->addLayout(top);
    layout->addSpacing(10);
    layout->addLayout(grid);
    layout->addSpacing(6);
    layout->addWidget(rule);
    layout->addLayout(bottom);
    // SetFixedSize holds the dialog at its layout's size hint, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Focus starts on Run Ostrivane. m_buttons cannot be empty here, since the loop above added
    // one button for each of the six Options.
    m_buttons.first().second->setFocus();
}

bool WelcomeDialog::alwaysShowWelcome() const
{
    return m_alwaysShow->isChecked();
}

QToolButton *WelcomeDialog::button(Choice choice) const
{
    for (const auto &[buttonChoice, button] : m_buttons) {
        if (buttonChoice == choice)
            return button;
    }
    // Reached only for None, which has no button in Options.
    return nullptr;
}

void WelcomeDialog::choose(Choice choice)
{
    // m_choice is set before done, so a caller reading choice() after exec returns sees it.
    m_choice = choice;
    // The window goes before the work it leads to begins.
    done(QDialog::Accepted);
    if (choice == Choice::Help)
        ShowHelpContents(parentWidget());
}

} // namespace ostrivane::ui
