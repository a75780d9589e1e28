#pragma once
// Twitch sign-in: start_oauth_callback_listener starts the loopback listener that receives the
// authorization redirect (see oauth_callback_listener.h).

#include "app/dispatcher.h"
#include "app/plugin_context.h"

namespace mirvak {

void register_oauth_commands(Dispatcher& dispatcher, PluginContext& context);

}
