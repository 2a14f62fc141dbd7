#pragma once

#include <QIcon>
#include <QPixmap>

namespace ostrivane::ui {

/// The product picture (an envelope becoming a record card) drawn at size x size pixels: the
/// design of dist/org.ostrivane.Ostrivane.svg, the installed icon, painted so that no SVG plugin is needed.
QPixmap ProductPicture(int size, qreal devicePixelRatio = 1.0);

/// The program's window icon at the usual sizes.
QIcon ProductIcon();

} // namespace ostrivane::ui
