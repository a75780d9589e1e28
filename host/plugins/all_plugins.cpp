#include "plugins/all_plugins.h"

#include "plugins/credentials/credentials_plugin.h"
#include "plugins/dialog/dialog_plugin.h"
#include "plugins/oauth/oauth_plugin.h"
#include "plugins/opener/opener_plugin.h"
#include "plugins/process/process_plugin.h"
#include "plugins/shell/shell_plugin.h"
#include "plugins/sql/sql_plugin.h"
#include "plugins/updater/updater_plugin.h"
#include "plugins/wallpaper/wallpaper_plugin.h"

namespace mirvak {

void register_all_plugins(Dispatcher& dispatcher, PluginContext& context)
{
    register_shell_commands(dispatcher, context);
    register_process_control(dispatcher, context);
    register_updater(dispatcher, context);
    register_dialog(dispatcher, context);
    register_opener(dispatcher, launch_with_xdg_open);
    // No key/value store: every page keeps its settings in the SQL database (with the webview's
    // local storage as the mirror), so a second store would only be a second truth to keep in step.
    register_sql(dispatcher, context);
    register_credentials(dispatcher, context);
    register_wallpaper_commands(dispatcher, context);
    register_oauth_commands(dispatcher, context);
}

}
