#pragma once
// Every command the pages can call, registered plug-in by plug-in in a fixed order: the shell's
// own commands (app, events, windows), process control, updater, dialogs, opener, SQL,
// credentials, wallpapers and the Twitch sign-in listener. Each plug-in lives in its own folder
// and grants its commands to windows beside its handlers.

#include "app/dispatcher.h"
#include "app/plugin_context.h"

namespace mirvak {

void register_all_plugins(Dispatcher& dispatcher, PluginContext& context);

}
