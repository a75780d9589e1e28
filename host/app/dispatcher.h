#pragma once
// The command table and its dispatcher. Every request is answered exactly once: unknown
// command, denied, bad arguments, a handler that throws, or a handler that drops its reply
// without answering all end in a rejection with a readable text.

#include "app/permissions.h"
#include "app/result.h"

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvak {

using Json = nlohmann::json;

enum class PageOrigin {
    App,        // one of our embedded pages (app://localhost/…)
    Foreign,    // anything else: Twitch's pages, the developer console
};

struct Caller {
    std::string window_label;
    PageOrigin origin { PageOrigin::App };
};

// The answer channel of one request. Copies share one state; the first answer wins and later
// ones are ignored. When the last copy goes away unanswered, the request is rejected.
class Reply {
public:
    using Sink = std::function<void(Result<Json>)>;

    // The sink is called exactly once, on the thread that settles (or drops) the reply; a
    // backend whose reply objects belong to the main thread posts from inside its sink.
    Reply(std::string command, Sink sink);

    void resolve(Json value) const;
    void reject(std::string message) const;
    void settle(Result<Json> result) const;
    bool settled() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

using CommandHandler = std::function<void(const Caller&, const Json& args, Reply)>;

// One command as the bridge offers it: its name and the windows it is granted to.
struct CommandGrant {
    std::string name;
    std::string granted_to;    // a WindowPattern
};

class Dispatcher {
public:
    // Each plug-in adds its commands together with the windows that may call them: a command
    // is granted on purpose, where it is written, never by a list kept elsewhere.
    //
    // A name may be registered once. A second registration is a fault in the start-up code (two
    // plug-ins claiming one command, one of them silently unreachable), so it throws
    // std::logic_error naming the command and start-up ends there.
    void add(std::string name, WindowPattern granted_to, CommandHandler handler);
    // Whether the window may call the command; false for a command nobody registered.
    bool allows(std::string_view window_label, std::string_view command) const;
    // Every registered command with its grant, by name.
    std::vector<CommandGrant> grants() const;

    // Checks, in this order: the page's origin, the name, the window's permission; only then
    // does the handler see the arguments. A throwing handler becomes a rejection.
    void dispatch(const Caller& caller, std::string_view command, const Json& args, Reply reply) const;

private:
    struct Command {
        std::string granted_to;
        CommandHandler handler;
    };
    std::map<std::string, Command, std::less<>> m_commands;
};

// Argument helpers: a missing or mistyped argument becomes a readable rejection text that names
// the command ("Command copy_wallpaper needs the text argument 'sourcePath'"), ready for
// Reply::reject. The command is the one being dispatched on this thread, so decode the arguments
// in the handler itself, before handing work to another thread. `args` that is not an object
// counts as having no arguments. An absent or null optional argument gives std::nullopt.
[[nodiscard]] Result<std::string> string_argument(const Json& args, std::string_view name);
[[nodiscard]] Result<std::optional<std::string>> optional_string_argument(const Json& args, std::string_view name);
// Whole numbers; page scripts may send 1080 as 1080.0, which counts as whole.
[[nodiscard]] Result<int> int_argument(const Json& args, std::string_view name);
[[nodiscard]] Result<std::optional<int>> optional_int_argument(const Json& args, std::string_view name);
[[nodiscard]] Result<std::optional<bool>> optional_bool_argument(const Json& args, std::string_view name);
// A JSON list, handed back as it came.
[[nodiscard]] Result<Json> array_argument(const Json& args, std::string_view name);

}
