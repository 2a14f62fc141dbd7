#pragma once

// Answers every modal window as it appears: keeps its title (and a message box's text) and lets
// the test act on it; by default it is closed without a choice, as Escape would.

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

class ModalAnswerer
{
public:
    using Answer = std::function<void(QWidget *)>;
    explicit ModalAnswerer(Answer answer = {}) : m_answer(std::move(answer))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            if (modal == m_last) {
                // An open dialog may still be reading the folder it was pointed at: answer again.
                if (m_answer && qobject_cast<QFileDialog *>(modal))
                    m_answer(modal);
                return;
            }
            m_last = modal;
            titles.append(modal->windowTitle());
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                texts.append(box->text());
            if (m_answer)
                m_answer(modal);
            else if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
        });
        m_timer.start();
    }
    QStringList titles;
    QStringList texts;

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
