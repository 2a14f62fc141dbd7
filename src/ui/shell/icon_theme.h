#pragma once

#include <QString>

namespace ostrivane::ui {

/// The scalable icon theme the program depends on: it stands in for every icon the desktop's own
/// theme lacks, and for all of them on a desktop without a theme.
inline const QString ShippedIconTheme = QStringLiteral("breeze");

/// Make the shipped theme the fallback of the desktop's and make sure its folders are searched.
/// Called once at start-up, before the first window asks for an icon.
void SetUpIconTheme();

} // namespace ostrivane::ui
