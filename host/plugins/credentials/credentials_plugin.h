#pragma once
// Credentials: credentials.get, credentials.set and credentials.delete over the platform's secret
// store (the core's CredentialStore).

#include "app/dispatcher.h"
#include "app/plugin_context.h"

namespace mirvak {

void register_credentials(Dispatcher& dispatcher, PluginContext& context);

}
