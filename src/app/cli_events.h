#pragma once

#include "app/cli_command.h"

#include <functional>

namespace ostrivane::events {
class Scheduler;
}

namespace ostrivane::cli {

/// The send run behind "test-events" without --dry-run: runs the queue the pass left in the
/// scheduler and returns the exit status. Empty until the transport sets it.
using SendRunHook = std::function<int(Context &, events::Scheduler &)>;
/// The one hook (a function-local object, so a setter in any file's static initialiser is safe).
SendRunHook &cliSendRunHook();

/// Set the hook from a static object: static const SendRunHookSetter s_set(runQueue);
struct SendRunHookSetter
{
    explicit SendRunHookSetter(SendRunHook hook) { cliSendRunHook() = std::move(hook); }
};

} // namespace ostrivane::cli
