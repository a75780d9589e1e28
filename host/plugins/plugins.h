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

// Process control: process.restart re-executes this program with the same arguments,
// process.exit ends the main loop with the given code. The exec function is a parameter so tests
// can watch a restart without losing their own process.
using ExecFunction = int (*)(const char* path, char* const argv[]);
void register_process_control(Dispatcher& dispatcher, PluginContext& context, ExecFunction exec);

// Opener: opener.open_url hands a web or mail address to the desktop's default handler.
using UrlLauncher = std::function<Result<void>(const std::string& url)>;
bool is_openable_url(std::string_view url);
[[nodiscard]] Result<void> launch_with_xdg_open(const std::string& url);
void register_opener(Dispatcher& dispatcher, UrlLauncher launcher);

void register_updater(Dispatcher& dispatcher, PluginContext& context);
void register_dialog(Dispatcher& dispatcher, PluginContext& context);
void register_sql(Dispatcher& dispatcher, PluginContext& context);
void register_credentials(Dispatcher& dispatcher, PluginContext& context);

}
