#pragma once
// Updater: updater.check asks the update endpoint, updater.download fetches and verifies the
// package, updater.install puts it in place in the per-user installation and names it as the
// program a restart starts; updater.download_and_install does the last two in one. Replacing the
// installed program stays with the dashboard, so every updater command is granted to it only.

#include "app/dispatcher.h"
#include "app/plugin_context.h"

namespace mirvak {

void register_updater(Dispatcher& dispatcher, PluginContext& context);

}
