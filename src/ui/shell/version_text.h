#pragma once

#include <QString>

namespace ostrivane::ui {

/// The version as "MAJOR.MINOR", decimal numbers without leading zeros.
QString VersionText();

/// The splash's and the about box's version line, " <system> <bits>bit Version MAJOR.MINOR",
/// naming the system and word size this build runs on (" Windows 32bit Version 1.0" there).
QString VersionLine();

} // namespace ostrivane::ui
