#pragma once
// Wallpapers: copy_wallpaper copies an image the user chose into the application's data folder,
// where the pages can show it from.

#include "app/dispatcher.h"
#include "app/plugin_context.h"

namespace mirvak {

void register_wallpaper_commands(Dispatcher& dispatcher, PluginContext& context);

}
