#include "plugins/plugins.h"
#include "plugins/unavailable_commands.h"

namespace mirvak {

// Checking, downloading and installing arrive with the update work; until then the dashboard's
// update check gets a clear refusal it can show and log.
void register_updater(Dispatcher& dispatcher, PluginContext&)
{
    add_unavailable_commands(dispatcher,
        { "updater.check", "updater.download", "updater.install", "updater.download_and_install" },
        "The updater is not available in this build yet");
}

}
