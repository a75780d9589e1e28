#pragma once
// The host's own commands, next to those of the plug-ins: `copy_wallpaper` and
// `start_oauth_callback_listener`.

#include "app/dispatcher.h"
#include "plugins/plugin_context.h"

namespace mirvak {

void register_host_commands(Dispatcher& dispatcher, PluginContext& context);

}
