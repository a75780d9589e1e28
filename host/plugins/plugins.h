#pragma once
// The plug-ins the pages use, registered in a fixed order: process control, updater, dialogs,
// opener, (key/value store: not provided), SQL, then our credential store. The shell's own
// commands (app, events, windows) are in shell_commands.h.

#include "app/dispatcher.h"
#include "plugins/plugin_context.h"

#include <functional>
#include <string>

namespace mirvak {

void register_plugins(Dispatcher& dispatcher, PluginContext& context);

// Process control: process.exit ends the main loop with the given code; process.restart ends it
// the same way (the windows close first, so the pages' last writes are kept) and asks main() to
// start the program again, with the same arguments, once the loop is over. The exec function is
// a parameter so tests can watch a restart without losing their own process.
using ExecFunction = int (*)(const char* path, char* const argv[]);
void register_process_control(Dispatcher& dispatcher, PluginContext& context);
// Called by main() after the loop: execs when a restart was asked for, else returns nothing.
// Only returns an error when the program could not be started again.
[[nodiscard]] Result<void> restart_if_requested(const RestartPlan& plan, ExecFunction exec);

// Opener: opener.open_url hands a web or mail address to the desktop's default handler.
using UrlLauncher = std::function<Result<void>(const std::string& url)>;
bool is_openable_url(std::string_view url);
[[nodiscard]] Result<void> launch_with_xdg_open(const std::string& url);
void register_opener(Dispatcher& dispatcher, UrlLauncher launcher);

// Updater: updater.check asks the update endpoint, updater.download fetches and verifies the
// package, updater.install puts it in place in the per-user installation and names it as the
// program a restart starts; updater.download_and_install does the last two in one.
void register_updater(Dispatcher& dispatcher, PluginContext& context);
void register_dialog(Dispatcher& dispatcher, PluginContext& context);
void register_sql(Dispatcher& dispatcher, PluginContext& context);
void register_credentials(Dispatcher& dispatcher, PluginContext& context);

}
