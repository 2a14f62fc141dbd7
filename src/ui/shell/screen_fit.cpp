#include "ui/shell/screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace ostrivane::ui {

namespace {

// The frame the window manager adds, known once the window has been shown; before that, a
// usual title bar and border, so a window sized before it shows keeps its title bar in sight.
QSize frameExtra(const QWidget *window)
{
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    if (!window->isVisible() || frame.isEmpty())
        return QSize(12, 40);
    return frame.expandedTo(QSize(0, 0));
}

// Showing a window clears the keyboard-focus mark before the Show event arrives.
class FocusFrameOnShow : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *window = qobject_cast<QWidget *>(watched))
                window->setAttribute(Qt::WA_KeyboardFocusChange);
        return false;
    }
};

} // namespace

QRect AvailableArea(const QWidget *window)
{
    // A dialog not yet shown has no screen of its own: it opens on its parent's.
    const QWidget *anchor = window && !window->windowHandle() && window->parentWidget() ? window->parentWidget()->window()
                                                                                        : window;
    const QScreen *screen = anchor ? anchor->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QSize SizeWithinScreen(const QWidget *window, QSize wanted)
{
    const QSize room = AvailableArea(window).size() - frameExtra(window);
    // A window's minimum is kept only as far as the screen allows: the bars must stay in sight.
    return wanted.expandedTo(window->minimumSize()).boundedTo(room);
}

void FitAndCentre(QWidget *window, QSize wanted)
{
    window->resize(SizeWithinScreen(window, wanted));
    const QRect area = AvailableArea(window);
    const QSize outer = window->size() + frameExtra(window);
    window->move(area.x() + std::max(0, (area.width() - outer.width()) / 2),
                 area.y() + std::max(0, (area.height() - outer.height()) / 2));
}

void KeepOnScreen(QWidget *window)
{
    if (window->isMaximized() || window->isFullScreen())
        return;
    const QRect area = AvailableArea(window);
    window->resize(SizeWithinScreen(window, window->size()));
    const QSize outer = window->size() + frameExtra(window);
    const QPoint at = window->pos(); // a top-level window's position is its frame's
    // A window larger than the area (its minimum allows no less) keeps its top-left corner in it.
    const int x = std::max(area.left(), std::min(at.x(), area.left() + area.width() - outer.width()));
    const int y = std::max(area.top(), std::min(at.y(), area.top() + area.height() - outer.height()));
    if (QPoint(x, y) != at)
        window->move(x, y);
}

void ShowFocusFrameOnOpen(QWidget *window)
{
    window->installEventFilter(new FocusFrameOnShow(window));
}

} // namespace ostrivane::ui
