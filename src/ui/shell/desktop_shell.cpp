#include "ui/shell/desktop_shell.h"

#include "ui/shell/help_topics.h"
#include "ui/shell/help_window.h"
#include "ui/shell/screen_fit.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

namespace ostrivane::ui {

namespace {

// One help window for the whole program, like the one help viewer a desktop opens per book.
QPointer<HelpWindow> &helpWindowSlot()
{
    static QPointer<HelpWindow> window;
    return window;
}

HelpWindow *ensureHelpWindow(QWidget *parent)
{
    QPointer<HelpWindow> &window = helpWindowSlot();
    if (!window) {
        // No parent: the book must outlive the dialog that asked for it (the welcome window
        // closes right after its Help button).
        window = new HelpWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
        // An open help window alone does not keep the program running.
        window->setAttribute(Qt::WA_QuitOnClose, false);
        if (parent) {
            const QRect area = parent->window()->geometry();
            window->move(area.center() - window->rect().center());
            KeepOnScreen(window); // a parent near the screen's edge must not push the book off it
        }
    }
    return window;
}

void present(HelpWindow *window)
{
    window->show();
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

struct BusyPointer
{
    BusyPointer() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { QGuiApplication::restoreOverrideCursor(); }
    BusyPointer(const BusyPointer &) = delete;
    BusyPointer &operator=(const BusyPointer &) = delete;
};

} // namespace

void ShowHelpContents(QWidget *parent)
{
    ShowHelpTopic(parent, HelpTopicContents);
}

void ShowHelpTopic(QWidget *parent, int context)
{
    HelpWindow *window = ensureHelpWindow(parent);
    const QString page = HelpPageForTopic(context);
    if (page.isEmpty()) {
        window->showContents();
        window->showStatusMessage(QStringLiteral("There is no help topic %1; here are the contents.").arg(context));
    } else {
        window->showPage(QUrl(page));
    }
    present(window);
}

HelpWindow *CurrentHelpWindow()
{
    return helpWindowSlot();
}

bool OpenWebPage(QWidget *parent, const QUrl &url)
{
    Q_UNUSED(parent); // the busy pointer is shown over every window of the program
    if (!url.isValid())
        return false;
    BusyPointer busy;
    return QDesktopServices::openUrl(url);
}

QUrl MailToUrl(const QString &address)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address);
    return url;
}

void OpenMailTo(QWidget *parent, const QString &address)
{
    OpenWebPage(parent, MailToUrl(address));
}

} // namespace ostrivane::ui
