#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace ostrivane::ui {

/// The part of the window's screen (the primary screen before it is shown) that windows may use.
QRect AvailableArea(const QWidget *window);
/// The size wanted, made no larger than the available area less the window's frame.
QSize SizeWithinScreen(const QWidget *window, QSize wanted);
/// Resize the window to the wanted size within the screen and centre it there.
void FitAndCentre(QWidget *window, QSize wanted);
/// Shrink and move the window as little as needed to lie wholly within the available area.
void KeepOnScreen(QWidget *window);

/// Draw the focus frame from the moment the window shows, as after a Tab: styles draw none for
/// a focus that no key has moved yet, so a window would open with no visible focus.
void ShowFocusFrameOnOpen(QWidget *window);

} // namespace ostrivane::ui
