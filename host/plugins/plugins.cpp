#include "plugins/plugins.h"

namespace mirvak {

void register_plugins(Dispatcher& dispatcher, PluginContext& context)
{
    register_process_control(dispatcher, context);
    register_updater(dispatcher, context);
    register_dialog(dispatcher, context);
    register_opener(dispatcher, launch_with_xdg_open);
    // No key/value store: every page keeps its settings in the SQL database (with the webview's
    // local storage as the mirror), so a second store would only be a second truth to keep in step.
    register_sql(dispatcher, context);
    register_credentials(dispatcher, context);
}

}
