#include "ui/composer/screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace ostrivane::ui::composer {

void FitToScreen(QWidget &window, QSize wanted)
{
    const QWidget *anchor = window.parentWidget() ? window.parentWidget()->window() : &window;
    const QScreen *screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        window.resize(wanted);
        return;
    }
    const QRect area = screen->availableGeometry();
    // The frame is known once the window is shown; before that, a usual title bar and border.
    QSize frame = window.frameGeometry().size() - window.geometry().size();
    if (!window.isVisible() || frame.isEmpty())
        frame = QSize(12, 40);
    const QSize most = (area.size() - frame).expandedTo(QSize(1, 1));
    window.resize(wanted.boundedTo(most));
    const QSize outer = window.size() + frame;
    window.move(area.topLeft() + QPoint(std::max(0, (area.width() - outer.width()) / 2),
                                        std::max(0, (area.height() - outer.height()) / 2)));
}

namespace {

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

void ShowFocusFrameOnOpen(QWidget &window)
{
    window.installEventFilter(new FocusFrameOnShow(&window));
}

} // namespace ostrivane::ui::composer
