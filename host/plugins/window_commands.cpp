/*
 * Registers the commands that create, close, list, resize and focus windows. A handler that takes
 * arguments reads them from JSON, rejects the reply at the first bad one, and otherwise hands the
 * work to the platform and turns its result into the reply. Creating a window passes through
 * window_options_from, which checks the label, address and sizes before the platform sees them.
 * The handlers keep a reference to the platform, so it must outlive them.
 */
#include "plugins/shell_commands.h"

#include <algorithm>
#include <cctype>

namespace mirvak {

namespace {

constexpr std::string_view refused_address_text = "Windows can only show the application's pages or web addresses";
constexpr std::string_view refused_label_text = "Window labels may only contain letters, digits, '-', '_', ':' and '/'";

// Accepts http or https followed by two slashes and at least one more character that is not a
// slash. The scheme is lowered first, so `HTTPS` passes too, while three slashes in a row fail at
// `rest[2]`.
bool is_web_address(std::string_view url)
{
    auto colon = url.find(':');
    std::string scheme(url.substr(0, colon));
    // Taking the character as unsigned char matters: tolower is undefined for the negative values
    // that bytes above 0x7f have where char is signed.
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string_view rest = url.substr(colon + 1);
    return (scheme == "http" || scheme == "https") && rest.starts_with("//") && rest.size() > 2 && rest[2] != '/';
}

// A page path ("chatWindow.html", "/wizard.html?step=2") is resolved against the app's own
// origin by the backend; an absolute address may only be http(s), so a page cannot open
// file:, data: or javascript: content in a window of ours.
bool is_showable_url(std::string_view url)
{
    // Browsers read a backslash in a web address as a slash and drop tabs and line breaks, so
    // `/\host` would get past the `//` test below and still lead to another host.
    if (url.empty() || std::ranges::any_of(url, [](unsigned char c) { return std::iscntrl(c) || c == '\\'; }))
        return false;
    // "//host/…" is an address on another host without a scheme, not one of our pages.
    if (url.starts_with("//"))
        return false;
    // A colon marks a scheme only when it comes before the first slash, question mark or hash.
    // `wizard.html?next=a:b` stops at `?` and counts as a page path; `data:text` stops at the
    // colon and goes on to is_web_address, which refuses it.
    auto scheme_end = url.find_first_of(":/?#");
    bool has_scheme = scheme_end != std::string_view::npos && scheme_end > 0 && url[scheme_end] == ':';
    if (!has_scheme)
        return true;
    return is_web_address(url);
}

// An absent size passes, so optional fields need no test of their own before the call. Zero and
// negative numbers fail with a message that carries the field's name.
Result<void> require_positive(std::optional<int> size, std::string_view name)
{
    if (size && *size <= 0)
        return fail("The window size '" + std::string(name) + "' must be greater than zero");
    return {};
}

// Returns at the first bad argument, so the caller gets either complete options or one message.
// Only the label is required: a missing url becomes index.html, a missing title becomes
// `default_title`, and missing flags and sizes fall back to what WindowOptions starts with.
Result<WindowOptions> window_options_from(const Json& args, const std::string& default_title)
{
    WindowOptions options;

    auto label = string_argument(args, "label");
    if (!label)
        return std::unexpected(label.error());
    if (!is_valid_window_label(*label))
        return fail(std::string(refused_label_text));
    options.label = std::move(*label);

    auto url = optional_string_argument(args, "url");
    if (!url)
        return std::unexpected(url.error());
    options.url = url->value_or("index.html");
    if (!is_showable_url(options.url))
        return fail(std::string(refused_address_text));

    auto title = optional_string_argument(args, "title");
    if (!title)
        return std::unexpected(title.error());
    options.title = title->value_or(default_title);

    struct SizeField {
        std::string_view name;
        std::optional<int>* target;
    };
    // Width and height have defaults in WindowOptions that an absent argument must not wipe out,
    // so they are collected here and merged after the loop. The minimum sizes are optional in the
    // struct itself and are written straight into it.
    std::optional<int> width, height;
    for (auto [name, target] : { SizeField { "width", &width }, SizeField { "height", &height },
             SizeField { "minWidth", &options.min_width }, SizeField { "minHeight", &options.min_height } }) {
        auto value = optional_int_argument(args, name);
        if (!value)
            return std::unexpected(value.error());
        if (auto positive = require_positive(*value, name); !positive)
            return std::unexpected(positive.error());
        *target = *value;
    }
    options.width = width.value_or(options.width);
    options.height = height.value_or(options.height);

    struct FlagField {
        std::string_view name;
        bool* target;
    };
    // Each flag's own current value is the fallback, so leaving one out keeps the default of
    // WindowOptions.
    for (auto [name, target] : { FlagField { "center", &options.center }, FlagField { "resizable", &options.resizable },
             FlagField { "visible", &options.visible }, FlagField { "focus", &options.focus } }) {
        auto value = optional_bool_argument(args, name);
        if (!value)
            return std::unexpected(value.error());
        *target = value->value_or(*target);
    }
    return options;
}

// Settles a reply for commands that have nothing to return: success resolves with null, failure
// rejects with the platform's message.
void settle_with(const Reply& reply, const Result<void>& result)
{
    if (result)
        reply.resolve(nullptr);
    else
        reply.reject(result.error().message);
}

}

// An empty label is refused explicitly, because all_of is true for an empty range.
bool is_valid_window_label(std::string_view label)
{
    return !label.empty() && std::ranges::all_of(label, [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_' || c == ':' || c == '/';
    });
}

void register_window_commands(Dispatcher& dispatcher, Platform& platform, const AppConfig& config)
{
    // The product name is copied into the handler, so `config` may go away after registration; the
    // platform is captured by reference.
    dispatcher.add("window.create", [&platform, default_title = config.product_name](const Caller&, const Json& args,
                                        Reply reply) {
        auto options = window_options_from(args, default_title);
        if (!options) {
            reply.reject(options.error().message);
            return;
        }
        settle_with(reply, platform.create_window(*options));
    });

    dispatcher.add("window.close", [&platform](const Caller&, const Json& args, Reply reply) {
        auto label = string_argument(args, "label");
        if (!label) {
            reply.reject(label.error().message);
            return;
        }
        settle_with(reply, platform.close_window(*label));
    });

    dispatcher.add("window.list", [&platform](const Caller&, const Json&, Reply reply) {
        // Starting from an explicit array makes the answer an empty list, not null, when there are
        // no windows.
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
            });
        }
        reply.resolve(std::move(list));
    });

    dispatcher.add("window.set_size", [&platform](const Caller&, const Json& args, Reply reply) {
        auto label = string_argument(args, "label");
        if (!label) {
            reply.reject(label.error().message);
            return;
        }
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
        // Both numbers are read before either is checked, so width 0 with no height is reported as
        // a problem with the height. Nothing reaches the platform until both are above zero.
        for (auto [name, size] : { std::pair { "width", *width }, std::pair { "height", *height } }) {
            if (auto positive = require_positive(size, name); !positive) {
                reply.reject(positive.error().message);
                return;
            }
        }
        settle_with(reply, platform.set_window_size(*label, *width, *height));
    });

    dispatcher.add("window.set_focus", [&platform](const Caller&, const Json& args, Reply reply) {
        auto label = string_argument(args, "label");
        if (!label) {
            reply.reject(label.error().message);
            return;
        }
        settle_with(reply, platform.focus_window(*label));
    });
}

}
