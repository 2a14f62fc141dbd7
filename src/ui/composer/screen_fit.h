#pragma once

#include <QSize>

class QWidget;

namespace ostrivane::ui::composer {

/// Size a window as wanted but never beyond the available geometry of its screen (less a
/// window manager's frame), and centre it there, so that all of it stays on that screen: a
/// 1920x1080 screen at scale 2 offers 960x540.
void FitToScreen(QWidget &window, QSize wanted);

/// Draw the focus frame from the moment the window shows, as after a Tab: styles draw none for
/// a focus that no key has moved yet, so a window would open with no visible focus.
void ShowFocusFrameOnOpen(QWidget &window);

} // namespace ostrivane::ui::composer
