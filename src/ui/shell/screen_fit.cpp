#include "ui/shell/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace ostrivane::ui {

namespace {

// The frame the window manager adds, known once the window has been shown; none before.
QSize frameExtra(const QWidget *window)
{
    if (!window->isVisible())
        return {};
    return (window->frameGeometry().size() - window->geometry().size()).expandedTo(QSize(0, 0));
}

} // namespace

QRect AvailableArea(const QWidget *window)
{
    const QScreen *screen = window ? window->screen() : nullptr;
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
    window->move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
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

} // namespace ostrivane::ui
