#pragma once

#include <QDialog>
#include <QList>
#include <QPair>

class QCheckBox;
class QToolButton;

namespace ostrivane::ui {

/// The start-up window that offers a first step. It opens no other window itself (only Help
/// shows the help book); the main window acts on choice() once exec() has returned.
class WelcomeDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Choice { None, RunOstrivane, CreateMessage, CreateDatabase, MaintainDatabase, ImportMailbox, Help };

    /// showWelcome: the "Always Show Welcome" box's state when the window opens.
    explicit WelcomeDialog(bool showWelcome, QWidget *parent = nullptr);

    /// The option chosen, None after "Close" or Escape.
    Choice choice() const { return m_choice; }
    /// Whether "Always Show Welcome" is marked (store it as ShowWelcome).
    bool alwaysShowWelcome() const;

    /// The button of an option, for tests and focus handling.
    QToolButton *button(Choice choice) const;

private:
    void choose(Choice choice);

    Choice m_choice = Choice::None;
    QCheckBox *m_alwaysShow = nullptr;
    QList<QPair<Choice, QToolButton *>> m_buttons;
};

} // namespace ostrivane::ui
