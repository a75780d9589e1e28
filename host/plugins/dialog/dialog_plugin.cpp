/*
 * Registers the command that lets a page pick files. The handler decodes and checks its arguments
 * before it asks the platform for a dialog, so a malformed request is rejected without one
 * appearing. After that the answer comes from the callback, which holds its own copy of the reply
 * and settles it on one of four paths.
 */
#include "plugins/dialog/dialog_plugin.h"

namespace mirvak {

namespace {

// The filters arrive as [{name, extensions: [text]}]; anything else is a page fault, refused
// whole rather than shown as a half-built filter list.
Result<std::vector<FileDialogFilter>> decode_filters(const Json& args)
{
    // Missing filters, null filters and arguments that are no object all mean an empty filter
    // list.
    const Json* list = args.is_object() && args.contains("filters") ? &args.at("filters") : nullptr;
    if (!list || list->is_null())
        return std::vector<FileDialogFilter> {};
    const auto refused = [] { return fail("Command dialog.open needs 'filters' as a list of {name, extensions}"); };
    if (!list->is_array())
        return refused();
    std::vector<FileDialogFilter> filters;
    for (const auto& entry : *list) {
        // Each contains() stands before its at(), which would throw on a missing key.
        if (!entry.is_object() || !entry.contains("name") || !entry.at("name").is_string() || !entry.contains("extensions")
            || !entry.at("extensions").is_array())
            return refused();
        FileDialogFilter filter { entry.at("name").get<std::string>(), {} };
        for (const auto& extension : entry.at("extensions")) {
            // An empty extension refuses the whole request, yet an empty extensions list passes.
            // is_string() has to come first, since get_ref throws on another type.
            if (!extension.is_string() || extension.get_ref<const std::string&>().empty())
                return refused();
            filter.extensions.push_back(extension.get<std::string>());
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

}

// dialog.open shows the backend's open-file dialog over the calling window and answers when the
// user is done: null when cancelled, the one path, or with `multiple` the list of paths.
void register_dialog(Dispatcher& dispatcher, PluginContext& context)
{
    dispatcher.add("dialog.open", every_window, [&platform = context.platform](const Caller& caller, const Json& args, Reply reply) {
        auto filters = decode_filters(args);
        if (!filters) {
            reply.reject(filters.error().message);
            return;
        }
        auto multiple = optional_bool_argument(args, "multiple");
        if (!multiple) {
            reply.reject(multiple.error().message);
            return;
        }
        auto directory = optional_bool_argument(args, "directory");
        if (!directory) {
            reply.reject(directory.error().message);
            return;
        }
        FileDialogOptions options { std::move(*filters), multiple->value_or(false), directory->value_or(false) };
        // Copied out because options is gone once the handler returns, and the callback may run
        // later.
        const bool answer_list = options.multiple;
        platform.open_file_dialog(caller.window_label, options,
            [reply, answer_list](Result<std::vector<std::string>> chosen) {
                if (!chosen) {
                    reply.reject(chosen.error().message);
                    return;
                }
                if (chosen->empty()) {
                    reply.resolve(nullptr);
                    return;
                }
                // With multiple set, a single choice still arrives as a list of one.
                if (answer_list) {
                    reply.resolve(Json(*chosen));
                    return;
                }
                reply.resolve(chosen->front());
            });
    });
}

}
