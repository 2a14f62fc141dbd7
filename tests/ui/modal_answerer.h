#pragma once

// Answers every modal window as it appears: keeps its title (and a message box's text) and lets
// the test act on it; by default it is closed without a choice, as Escape would. Windows named in
// `passedOver` (ones that close by themselves) are left alone.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace ostrivane::testing {

/// One modal window met: its title and, for a message box, its text.
struct Met
{
    QString title;
    QString text;
    bool messageBox = false;
};

class ModalAnswerer
{
public:
    using Answer = std::function<void(QWidget *)>;
    explicit ModalAnswerer(Answer answer = {}) : m_answer(std::move(answer))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || passedOver.contains(modal->objectName()))
                return;
            if (modal == m_last) {
                // An open dialog may still be reading the folder it was pointed at: answer again.
                if (m_answer && qobject_cast<QFileDialog *>(modal))
                    m_answer(modal);
                return;
            }
            m_last = modal;
            auto *box = qobject_cast<QMessageBox *>(modal);
            met.append({modal->windowTitle(), box ? box->text() : QString(), box != nullptr});
            if (m_answer)
                m_answer(modal);
            else if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
        });
        m_timer.start();
    }
    void setAnswer(Answer answer) { m_answer = std::move(answer); }
    /// The titles of every window met, in order.
    QStringList titles() const
    {
        QStringList all;
        for (const Met &one : met)
            all << one.title;
        return all;
    }
    /// The texts of the message boxes met, in order.
    QStringList texts() const
    {
        QStringList all;
        for (const Met &one : met)
            if (one.messageBox)
                all << one.text;
        return all;
    }
    QList<Met> met;
    QStringList passedOver;

private:
    Answer m_answer;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

/// Press the message box's button of that role.
inline void pressButton(QWidget *modal, QMessageBox::StandardButton button)
{
    if (auto *box = qobject_cast<QMessageBox *>(modal))
        box->button(button)->click();
}

} // namespace ostrivane::testing
