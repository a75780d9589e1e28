/*
 * Builds one JSON object from the configuration at registration and answers app.info with it in
 * every window, so a request never reads the configuration again.
 */
#include "plugins/shell/shell_plugin.h"

namespace mirvak {

void register_app_info_command(Dispatcher& dispatcher, const AppConfig& config)
{
    // Computed once: the answer cannot change while the process runs.
    Json info = {
        { "name", config.product_name },
        { "version", config.version },
        { "identifier", config.identifier },
        { "shellVersion", "mirvak-shell " + config.version },
    };
    dispatcher.add("app.info", every_window, [info = std::move(info)](const Caller&, const Json&, Reply reply) {
        reply.resolve(info);
    });
}

}
