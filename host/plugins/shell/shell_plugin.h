#pragma once
// The shell's own command surface, present before any plug-in: application information
// (app.info), events between pages (event.emit, event.emit_to) and windows (window.create,
// window.close, window.list, window.set_size, window.set_focus) with the child webviews inside
// them (webview.create, webview.close).

#include "app/dispatcher.h"
#include "app/plugin_context.h"

#include <string_view>

namespace mirvak {

void register_shell_commands(Dispatcher& dispatcher, PluginContext& context);

void register_app_info_command(Dispatcher& dispatcher, const AppConfig& config);
void register_event_commands(Dispatcher& dispatcher, EventBus& events);
void register_window_commands(Dispatcher& dispatcher, Platform& platform, const AppConfig& config);

// Letters, digits and '-', '_', ':', '/'; never empty.
bool is_valid_window_label(std::string_view label);

}
