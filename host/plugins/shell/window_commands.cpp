/*
 * Turns page requests about windows and child webviews into platform calls. Creating either one
 * first checks the JSON arguments while filling an options struct, then compares the rights the
 * new label would carry with the caller's own, and only then reaches the platform. A failed check
 * rejects the reply with its message and leaves the platform untouched. The handlers keep
 * references to the platform, and the two create handlers also to the dispatcher, so both objects
 * must outlive the registered commands.
 */
#include "plugins/shell/shell_plugin.h"

#include "page_rules/page_address.h"

#include <algorithm>
#include <cctype>

namespace mirvak {

namespace {

constexpr std::string_view refused_address_text = "Windows can only show the application's pages or web addresses";
constexpr std::string_view refused_label_text = "Window labels may only contain letters, digits, '-', '_', ':' and '/'";

// A missing size passes, so optional fields need no test of their own before the call; 1 is
// accepted, 0 and -5 are refused. A plain int converts to the optional, which is how
// window.set_size uses it.
Result<void> require_positive(std::optional<int> size, std::string_view name)
{
    if (size && *size <= 0)
        return fail("The window size '" + std::string(name) + "' must be greater than zero");
    return {};
}

// Fills the options field by field and gives up at the first bad argument, so the caller gets
// either complete options or one error message. Only the label is required; everything else has a
// default or may stay unset.
Result<WindowOptions> window_options_from(const Json& args, const std::string& default_title)
{
    WindowOptions options;

    MIRVAK_TRY_ASSIGN(std::string label, string_argument(args, "label"));
    if (!is_valid_window_label(label))
        return fail(std::string(refused_label_text));
    options.label = std::move(label);

    MIRVAK_TRY_ASSIGN(std::optional<std::string> url, optional_string_argument(args, "url"));
    options.url = url.value_or("index.html");
    // Checked after the default is filled in, so the default page passes through the same rule as
    // an address sent by a page.
    if (!window_address(options.url))
        return fail(std::string(refused_address_text));

    MIRVAK_TRY_ASSIGN(std::optional<std::string> title, optional_string_argument(args, "title"));
    options.title = title.value_or(default_title);

    struct SizeField {
        std::string_view name;
        std::optional<int>* target;
    };
    // These two are read into optionals first because the width and height in the options are
    // plain numbers with defaults, while the minimum sizes are optional there too and can be
    // written directly.
    std::optional<int> width, height;
    for (auto [name, target] : { SizeField { "width", &width }, SizeField { "height", &height },
             SizeField { "minWidth", &options.min_width }, SizeField { "minHeight", &options.min_height } }) {
        MIRVAK_TRY_ASSIGN(std::optional<int> value, optional_int_argument(args, name));
        MIRVAK_TRY(require_positive(value, name));
        *target = value;
    }
    // Only a size that was given replaces the default: a request with width 900 and no height
    // changes the width alone.
    options.width = width.value_or(options.width);
    options.height = height.value_or(options.height);

    // A position may lie left of or above the primary screen (a second monitor there), so any
    // whole number goes; the platform keeps the window on a screen.
    for (auto [name, target] : { std::pair { "x", &options.x }, std::pair { "y", &options.y } }) {
        MIRVAK_TRY_ASSIGN(*target, optional_int_argument(args, name));
    }
    // One coordinate alone is refused: x = 100 without y fails, while both or neither pass.
    if (options.x.has_value() != options.y.has_value())
        return fail("A window position needs both 'x' and 'y'");

    struct FlagField {
        std::string_view name;
        bool* target;
    };
    for (auto [name, target] : { FlagField { "center", &options.center }, FlagField { "resizable", &options.resizable },
             FlagField { "visible", &options.visible }, FlagField { "focus", &options.focus } }) {
        // A missing flag keeps the default already in the options. An explicit false still
        // overrides a default of true, because value_or looks at whether a value is present, not
        // at what it is.
        MIRVAK_TRY_ASSIGN(std::optional<bool> value, optional_bool_argument(args, name));
        *target = value.value_or(*target);
    }
    return options;
}

// A window may only create windows that can do no more than it can itself: otherwise a page
// could close `main` and open its own page under that label, with the restart, exit and
// updater rights that come with it.
Result<void> grants_within_caller(const Dispatcher& dispatcher, std::string_view caller_label,
    std::string_view new_label)
{
    // Looks at each command the new label would be granted and stops at the first one the caller
    // may not use. With a command granted to `main` alone, a window labelled `chat` that asks for
    // the label `main` is refused. The grants are read on each request, not at registration, when
    // other commands may still be waiting to be added.
    for (const auto& command : dispatcher.grants()) {
        if (label_matches(command.granted_to, new_label) && !dispatcher.allows(caller_label, command.name))
            return fail("Window " + std::string(caller_label) + " cannot create a window labelled "
                + std::string(new_label) + ": that label carries rights the window does not have");
    }
    return {};
}

// A child webview always lies in the window that asks for it: a page places things beside its
// own content, never over another window's.
Result<ChildWebviewOptions> child_webview_options_from(const Json& args, std::string_view parent_label)
{
    ChildWebviewOptions options;
    options.parent_label = std::string(parent_label);

    MIRVAK_TRY_ASSIGN(std::string label, string_argument(args, "label"));
    if (!is_valid_window_label(label))
        return fail(std::string(refused_label_text));
    options.label = std::move(label);

    // Unlike window.create, there is no default page here: a missing url is an error.
    MIRVAK_TRY_ASSIGN(std::string url, string_argument(args, "url"));
    if (!window_address(url))
        return fail(std::string(refused_address_text));
    options.url = std::move(url);

    // `positive` decides two things at once: whether the field is required and which range it must
    // be in. A width of 0 is refused, while an x of 0 is fine and an x of -1 is not.
    struct Field {
        std::string_view name;
        int* target;
        bool positive;
    };
    for (auto [name, target, positive] : { Field { "x", &options.x, false }, Field { "y", &options.y, false },
             Field { "width", &options.width, true }, Field { "height", &options.height, true } }) {
        // The size is required; a missing position means the window's top-left corner.
        std::optional<int> value;
        if (positive) {
            MIRVAK_TRY_ASSIGN(value, int_argument(args, name));
        } else {
            MIRVAK_TRY_ASSIGN(value, optional_int_argument(args, name));
        }
        // A missing size has already returned an error above, so the fallback to 0 only ever
        // serves a missing position.
        const int number = value.value_or(0);
        if (positive && number <= 0)
            return fail("The webview size '" + std::string(name) + "' must be greater than zero");
        if (!positive && number < 0)
            return fail("The webview position '" + std::string(name) + "' must not be negative");
        *target = number;
    }
    return options;
}

// Takes a result that is already in hand, so the platform call has returned before the page gets
// its answer: null on success, the error text otherwise.
void settle_with(const Reply& reply, const Result<void>& result)
{
    if (result)
        reply.resolve(nullptr);
    else
        reply.reject(result.error().message);
}

// window.close and webview.close: the same {label} argument, each with its own platform call.
CommandHandler close_by_label(Platform& platform, Result<void> (Platform::*close)(std::string_view))
{
    // Only the presence of a text label is checked here; whether it names something that can be
    // closed is left to the platform call, whose error text goes back to the page.
    return [&platform, close](const Caller&, const Json& args, Reply reply) {
        auto label = string_argument(args, "label");
        if (!label) {
            reply.reject(label.error().message);
            return;
        }
        // The parentheses around the member pointer are needed, since a call binds tighter than
        // `.*`.
        settle_with(reply, (platform.*close)(*label));
    };
}

}

bool is_valid_window_label(std::string_view label)
{
    // The empty label needs its own test because all_of is true for an empty range. The parameter
    // is an unsigned char because isalnum is undefined for the negative values a plain char can
    // hold. `chat:1` passes, `my chat` fails on the space.
    return !label.empty() && std::ranges::all_of(label, [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_' || c == ':' || c == '/';
    });
}

void register_window_commands(Dispatcher& dispatcher, Platform& platform, const AppConfig& config)
{
    // The product name is copied into the handler, so the configuration is not needed after
    // registration.
    dispatcher.add("window.create", every_window, [&dispatcher, &platform, default_title = config.product_name](const Caller& caller, const Json& args, Reply reply) {
        auto options = window_options_from(args, default_title);
        if (!options) {
            reply.reject(options.error().message);
            return;
        }
        // Must stay between parsing and creation: it needs the checked label, and after creation a
        // refusal would come too late.
        if (auto within = grants_within_caller(dispatcher, caller.window_label, options->label); !within) {
            reply.reject(within.error().message);
            return;
        }
        settle_with(reply, platform.create_window(*options));
    });

    dispatcher.add("webview.create", every_window, [&dispatcher, &platform](const Caller& caller, const Json& args, Reply reply) {
        auto options = child_webview_options_from(args, caller.window_label);
        if (!options) {
            reply.reject(options.error().message);
            return;
        }
        // A child webview's label is held to the same rule as a window's, so a page cannot gain
        // rights by opening a webview instead.
        if (auto within = grants_within_caller(dispatcher, caller.window_label, options->label); !within) {
            reply.reject(within.error().message);
            return;
        }
        settle_with(reply, platform.create_child_webview(*options));
    });

    dispatcher.add("webview.close", every_window, close_by_label(platform, &Platform::close_child_webview));
    dispatcher.add("window.close", every_window, close_by_label(platform, &Platform::close_window));

    dispatcher.add("window.list", every_window, [&platform](const Caller&, const Json&, Reply reply) {
        // Starting from an explicit array makes the answer an empty list when there are no
        // windows; a default Json would be null.
        Json list = Json::array();
        for (const auto& window : platform.windows()) {
            list.push_back({
                { "label", window.label },
                { "url", window.url },
                { "title", window.title },
                { "width", window.width },
                { "height", window.height },
                { "visible", window.visible },
                { "focused", window.focused },
                { "x", window.x },
                { "y", window.y },
            });
        }
        reply.resolve(std::move(list));
    });

    dispatcher.add("window.set_size", every_window, [&platform](const Caller&, const Json& args, Reply reply) {
        auto label = string_argument(args, "label");
        if (!label) {
            reply.reject(label.error().message);
            return;
        }
        // Both sizes are required here, while window.create falls back to its defaults.
        auto width = int_argument(args, "width");
        if (!width) {
            reply.reject(width.error().message);
            return;
        }
        auto height = int_argument(args, "height");
        if (!height) {
            reply.reject(height.error().message);
            return;
        }
        // Both sizes are checked before the platform call, so 800 by 0 is refused as a whole and
        // the width is not changed either.
        for (auto [name, size] : { std::pair { "width", *width }, std::pair { "height", *height } }) {
            if (auto positive = require_positive(size, name); !positive) {
                reply.reject(positive.error().message);
                return;
            }
        }
        settle_with(reply, platform.set_window_size(*label, *width, *height));
    });

    dispatcher.add("window.set_focus", every_window, [&platform](const Caller&, const Json& args, Reply reply) {
        auto label = string_argument(args, "label");
        if (!label) {
            reply.reject(label.error().message);
            return;
        }
        settle_with(reply, platform.focus_window(*label));
    });
}

}
