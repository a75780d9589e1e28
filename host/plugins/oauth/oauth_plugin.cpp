#include "plugins/oauth/oauth_plugin.h"

#include "plugins/oauth/oauth_callback_listener.h"

#include <string>

namespace mirvak {

void register_oauth_commands(Dispatcher& dispatcher, PluginContext& context)
{
    // The event bus and the platform live as long as the process; a listener thread may
    // outlive every page that asked for it.
    EventBus& events = context.events;
    Platform& platform = context.platform;

    dispatcher.add("start_oauth_callback_listener", every_window, [&events, &platform](const Caller&, const Json&, Reply reply) {
        ListenerHooks hooks;
        hooks.emit_event = [&events](std::string_view event, std::string payload) {
            events.emit(event, Json(std::move(payload)));
        };
        hooks.close_windows = [&platform](std::string_view label_prefix) {
            // Windows belong to the main thread; the listener only asks.
            platform.post([&platform, prefix = std::string(label_prefix)] {
                for (const WindowInfo& window : platform.windows()) {
                    if (window.label.starts_with(prefix))
                        (void)platform.close_window(window.label);
                }
            });
        };
        spawn_oauth_callback_listener(ListenerOptions {}, std::move(hooks));
        reply.resolve(nullptr);
    });
}

}
