#pragma once

#include <QIcon>
#include <QPixmap>

namespace ostrivane::ui {

/// The product picture (an envelope becoming a record card) drawn at size x size pixels; the
/// same design as icons/ostrivane.svg, painted so that no SVG image plugin is needed.
QPixmap ProductPicture(int size, qreal devicePixelRatio = 1.0);

/// The program's window icon at the usual sizes.
QIcon ProductIcon();

} // namespace ostrivane::ui
