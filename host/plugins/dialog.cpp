#include "plugins/plugins.h"
#include "plugins/unavailable_commands.h"

namespace mirvak {

// The open-file dialog needs the GTK backend's file chooser; until it is wired in, the
// wallpaper picker gets a clear refusal.
void register_dialog(Dispatcher& dispatcher, PluginContext&)
{
    add_unavailable_commands(dispatcher, { "dialog.open" }, "The file dialog is not available in this build yet");
}

}
