#pragma once

namespace ostrivane {

struct Settings;

/// First run: the sample events 00000001.evt to 00000003.evt get their Database value put in
/// DatabasesFolder when it names a bare file (no '/' and no '\').
void FirstRunFixEvents(const Settings &settings);

} // namespace ostrivane
