/*
 * Registers the shell's commands, handing each group only the parts of the context it uses.
 */
#include "plugins/shell/shell_plugin.h"

namespace mirvak {

void register_shell_commands(Dispatcher& dispatcher, PluginContext& context)
{
    register_app_info_command(dispatcher, context.config);
    register_event_commands(dispatcher, context.events);
    register_window_commands(dispatcher, context.platform, context.config);
}

}
