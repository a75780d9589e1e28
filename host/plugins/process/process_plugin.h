#pragma once
// Process control: process.exit ends the main loop with the given code; process.restart ends it
// the same way (the windows close first, so the pages' last writes are kept) and asks main() to
// start the program again, with the same arguments, once the loop is over. Both are granted to
// the dashboard only.

#include "app/dispatcher.h"
#include "app/plugin_context.h"

namespace mirvak {

// The exec function is a parameter so tests can watch a restart without losing their own process.
using ExecFunction = int (*)(const char* path, char* const argv[]);
void register_process_control(Dispatcher& dispatcher, PluginContext& context);
// Called by main() after the loop: execs when a restart was asked for, else returns nothing.
// Only returns an error when the program could not be started again.
[[nodiscard]] Result<void> restart_if_requested(const RestartPlan& plan, ExecFunction exec);

}
