#pragma once

// What the design windows' tests share: a data folder with a workspace, and an answerer that
// meets every modal window as it appears.

#include "foundation/settings.h"
#include "workspace/workspace.h"

#include "modal_answerer.h"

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

/// The shared answerer, passing over the HTML import window, which closes by itself when the
/// reader is done.
class ModalAnswerer : public testing::ModalAnswerer
{
public:
    explicit ModalAnswerer(Answer answer = {}) : testing::ModalAnswerer(std::move(answer))
    {
        passedOver << QStringLiteral("HtmlImportWindow");
    }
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
