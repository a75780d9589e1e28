#include "plugins/wallpaper/wallpaper_plugin.h"

#include "plugins/wallpaper/wallpaper_import.h"

#include <string>

namespace mirvak {

void register_wallpaper_commands(Dispatcher& dispatcher, PluginContext& context)
{
    dispatcher.add("copy_wallpaper", every_window,
        [data_dir = context.paths.data_dir](const Caller&, const Json& args, Reply reply) {
            auto source_path = string_argument(args, "sourcePath");
            if (!source_path)
                return reply.reject(source_path.error().message);
            // Runs on the dispatching thread: an image copy is short, and the page waits for the
            // path anyway before it can show the wallpaper.
            auto copy = copy_wallpaper(data_dir, *source_path);
            if (!copy)
                return reply.reject(copy.error().message);
            reply.resolve(Json(copy->string()));
        });
}

}
