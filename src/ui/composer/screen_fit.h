#pragma once

#include <QSize>

class QWidget;

namespace ostrivane::ui::composer {

/// Size a window as wanted but never beyond the available geometry of its screen (less a
/// window manager's frame), and centre it there, so that all of it stays on that screen: a
/// 1920x1080 screen at scale 2 offers 960x540.
void FitToScreen(QWidget &window, QSize wanted);

} // namespace ostrivane::ui::composer
