#pragma once

#include <QString>

// Which database an event reads. The listing, the scheduler, the merge and the send run all ask
// here, so a run never mails nobody for an event a pass found work for.

namespace ostrivane::foundation {
struct Settings;
} // namespace ostrivane::foundation

namespace ostrivane::events {

struct MessageEvent;

/// The record file an event reads: the Database value's file name with extension "dbe", in the
/// databases folder.
[[nodiscard]] QString EventRecordFile(const foundation::Settings &settings, const MessageEvent &event);
/// The definition file an event reads: its Database path, or, when nothing is there (a path from
/// another installation), the file of that name in the databases folder.
[[nodiscard]] QString EventDefinitionFile(const foundation::Settings &settings, const MessageEvent &event);

} // namespace ostrivane::events
