#pragma once
// Dialogs: dialog.open shows the toolkit's file chooser over the calling window.

#include "app/dispatcher.h"
#include "app/plugin_context.h"

namespace mirvak {

void register_dialog(Dispatcher& dispatcher, PluginContext& context);

}
