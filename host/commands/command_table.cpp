#include "commands/command_table.h"

#include "commands/oauth_callback_listener.h"
#include "commands/wallpaper_import.h"

#include <string>

namespace mirvak {

namespace {

void add_copy_wallpaper(Dispatcher& dispatcher, const PluginContext& context)
{
    dispatcher.add("copy_wallpaper", [data_dir = context.paths.data_dir](const Caller&, const Json& args, Reply reply) {
        auto source_path = string_argument(args, "sourcePath");
        if (!source_path) {
            reply.reject(source_path.error().message);
            return;
        }
        // Runs on the dispatching thread: an image copy is short, and the page waits for the
        // path anyway before it can show the wallpaper.
        auto copy = copy_wallpaper(data_dir, *source_path);
        if (!copy) {
            reply.reject(copy.error().message);
            return;
        }
        reply.resolve(Json(copy->string()));
    });
}

void add_start_oauth_callback_listener(Dispatcher& dispatcher, PluginContext& context)
{
    // The event bus and the platform live as long as the process; a listener thread may
    // outlive every page that asked for it.
    EventBus& events = context.events;
    Platform& platform = context.platform;

    dispatcher.add("start_oauth_callback_listener", [&events, &platform](const Caller&, const Json&, Reply reply) {
        ListenerHooks hooks;
        hooks.emit_event = [&events](std::string_view event, std::string payload) {
            events.emit(std::string(event), Json(std::move(payload)));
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

void register_host_commands(Dispatcher& dispatcher, PluginContext& context)
{
    add_copy_wallpaper(dispatcher, context);
    add_start_oauth_callback_listener(dispatcher, context);
}

}
