#pragma once

#include <QStringList>

namespace ostrivane::foundation {
struct Settings;
} // namespace ostrivane::foundation

namespace ostrivane::events {

/// First run: the sample events 00000001.evt to 00000003.evt get their Database value put in
/// DatabasesFolder when it names a bare file (no '/' and no '\'). Returns a line for each event
/// that could not be rewritten (empty when all went well).
[[nodiscard]] QStringList FirstRunFixEvents(const foundation::Settings &settings);

} // namespace ostrivane::events
