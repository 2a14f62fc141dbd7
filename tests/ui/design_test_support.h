#pragma once

// What the design windows' tests share: a data folder with a workspace, and an answerer that
// meets every modal window as it appears.

#include "foundation/settings.h"
#include "workspace/workspace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace ostrivane::designtest {

/// A fresh data folder opened in a workspace, with a sender address.
struct Folder
{
    Folder()
    {
        workspace.open(dir.path());
        workspace.settings().SenderAddress = "shop@example.com";
    }
    QString databases() const { return workspace.settings().databasesFolder(); }

    QTemporaryDir dir;
    workspace::Workspace workspace;
};

/// One modal window the answerer met: its title, its text (message boxes) and the widget.
struct Met
{
    QString title;
    QString text;
};

/// Answers every modal window as it appears: records it and lets the test act on it (by
/// default it is closed as Escape would close it).
class ModalAnswerer
{
public:
    using Answer = std::function<void(QWidget *)>;
    explicit ModalAnswerer(Answer answer = {}) : m_answer(std::move(answer))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            // The import window closes by itself when the reader is done.
            if (!modal || modal == m_last || modal->objectName() == QLatin1String("ImportWindow"))
                return;
            m_last = modal;
            auto *box = qobject_cast<QMessageBox *>(modal);
            met.append({modal->windowTitle(), box ? box->text() : QString()});
            if (m_answer)
                m_answer(modal);
            else if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
        });
        m_timer.start();
    }
    void setAnswer(Answer answer) { m_answer = std::move(answer); }
    QList<Met> met;

private:
    Answer m_answer;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

/// Press the message box's button with that caption (without '&').
inline bool press(QWidget *modal, const QString &caption)
{
    auto *box = qobject_cast<QMessageBox *>(modal);
    if (!box)
        return false;
    for (QAbstractButton *button : box->buttons())
        if (button->text().remove(QLatin1Char('&')) == caption) {
            button->click();
            return true;
        }
    return false;
}

} // namespace ostrivane::designtest
