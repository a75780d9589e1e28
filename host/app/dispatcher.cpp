/*
 * Routes a page's request to the handler registered for its command and carries one answer back.
 * Dispatcher::add fills the table; dispatch runs its checks, then calls the handler with a copy of
 * the Reply. Copies of a Reply point at one State, whose atomic flag picks the first answer and
 * whose destructor rejects a request nobody answered. Around the handler call dispatch sets a
 * thread-local command name, which the argument helpers read to word their errors.
 */
#include "app/dispatcher.h"

#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

namespace mirvak {

struct Reply::State {
    std::string command;
    Sink sink;
    std::atomic<bool> settled { false };

    // The loser of a race returns before touching the sink, so the plain std::function needs no
    // lock. Moving it into a local frees whatever it captured when this call ends, even if copies
    // of the Reply live on.
    void settle(Result<Json> result)
    {
        // exchange() lets exactly one caller through even when a worker thread and the main
        // thread race to answer.
        if (settled.exchange(true))
            return;
        // Released right away: the sink may hold the page's reply object.
        auto delivered = std::move(sink);
        // Calling an empty std::function would throw std::bad_function_call.
        if (delivered)
            delivered(std::move(result));
    }

    ~State()
    {
        // Destructors must not throw, and the sink is the backend's code: swallow anything it
        // raises rather than take the process down.
        try {
            // After an ordinary answer the flag is already set and this does nothing. Building the
            // text can throw too, so it sits inside the try.
            settle(fail("Command " + command + " ended without an answer"));
        } catch (...) {    // NOLINT(bugprone-empty-catch): nothing is left to tell, and no one to tell it to
        }
    }
};

Reply::Reply(std::string command, Sink sink)
    : m_state(std::make_shared<State>())
{
    m_state->command = std::move(command);
    m_state->sink = std::move(sink);
}

void Reply::resolve(Json value) const
{
    m_state->settle(std::move(value));
}

void Reply::reject(std::string message) const
{
    m_state->settle(fail(std::move(message)));
}

void Reply::settle(Result<Json> result) const
{
    m_state->settle(std::move(result));
}

bool Reply::settled() const
{
    return m_state->settled.load();
}

namespace {

// The command whose handler is running on this thread, so the argument helpers can name it.
thread_local std::string_view t_dispatching_command;

// Saves and restores the previous name, so if a handler dispatches a second command, errors raised
// after that call name the outer command again. It stores only a view: the text must outlive the
// scope, as the map key passed by dispatch does.
class DispatchingCommandScope {
public:
    explicit DispatchingCommandScope(std::string_view command)
        : m_previous(std::exchange(t_dispatching_command, command))
    {
    }
    ~DispatchingCommandScope() { t_dispatching_command = m_previous; }
    DispatchingCommandScope(const DispatchingCommandScope&) = delete;
    DispatchingCommandScope& operator=(const DispatchingCommandScope&) = delete;

private:
    std::string_view m_previous;
};

// Outside a dispatch, or on another thread, the name is empty and the text reads "Command call
// needs the text argument 'x'".
std::unexpected<Error> argument_error(std::string_view kind, std::string_view name)
{
    std::string text = "Command ";
    text += t_dispatching_command.empty() ? std::string_view("call") : t_dispatching_command;
    text += " needs the ";
    text += kind;
    text += " argument '";
    text += name;
    text += "'";
    return fail(std::move(text));
}

// Gives a pointer into `args`, valid only while `args` lives unchanged. Null stands for a missing
// argument, a missing name or an explicit JSON null alike.
const Json* find_argument(const Json& args, std::string_view name)
{
    if (!args.is_object())
        return nullptr;
    auto found = args.find(name);
    if (found == args.end() || found->is_null())
        return nullptr;
    return &*found;
}

std::optional<int> as_whole_number(const Json& value)
{
    if (value.is_number_integer()) {
        // The range is tested in the stored type before narrowing: 4294967297 cast straight to int
        // would come out as 1. Signed and unsigned values are read apart so a huge unsigned one
        // cannot turn negative.
        if (value.is_number_unsigned()) {
            auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
                return std::nullopt;
            return static_cast<int>(number);
        }
        auto number = value.get<std::int64_t>();
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(number);
    }
    if (value.is_number_float()) {
        double number = value.get<double>();
        // 1080.0 passes and 10.5 does not. The range test must come before the cast, since
        // converting an out-of-range double to int is undefined behaviour.
        if (!std::isfinite(number) || std::trunc(number) != number
            || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(number);
    }
    // Text such as "12" and booleans end here: nothing is converted to a number.
    return std::nullopt;
}

}

void Dispatcher::add(std::string name, WindowPattern granted_to, CommandHandler handler)
{
    const auto [entry, added]
        = m_commands.try_emplace(std::move(name), Command { std::string(granted_to), std::move(handler) });
    // The failed insert leaves the first registration in place, and `entry` points at it, so its
    // key is good for the message although `name` was passed as movable.
    if (!added)
        throw std::logic_error("Command " + entry->first + " is registered twice");
}

// Tests the name and window as dispatch does, but not the page's origin.
bool Dispatcher::allows(std::string_view window_label, std::string_view command) const
{
    auto entry = m_commands.find(command);
    return entry != m_commands.end() && label_matches(entry->second.granted_to, window_label);
}

std::vector<CommandGrant> Dispatcher::grants() const
{
    std::vector<CommandGrant> listed;
    listed.reserve(m_commands.size());
    for (const auto& [name, command] : m_commands)
        listed.push_back(CommandGrant { name, command.granted_to });
    return listed;
}

void Dispatcher::dispatch(const Caller& caller, std::string_view command, const Json& args, Reply reply) const
{
    // A page of another origin (Twitch's sign-in page, the developer console) learns nothing,
    // not even which commands exist.
    if (caller.origin != PageOrigin::App) {
        reply.reject("Command " + std::string(command) + " is not available to this page");
        return;
    }
    auto entry = m_commands.find(command);
    if (entry == m_commands.end()) {
        reply.reject("Unknown command: " + std::string(command));
        return;
    }
    if (!label_matches(entry->second.granted_to, caller.window_label)) {
        reply.reject("Command " + std::string(command) + " is not allowed in window " + caller.window_label);
        return;
    }

    // The handler gets a copy so this one still holds the request open if the handler throws;
    // otherwise unwinding would drop the last copy and answer "ended without an answer" first.
    DispatchingCommandScope scope(entry->first);
    // If the handler had already answered before throwing, these rejections are ignored, because
    // the first answer has settled the state.
    try {
        entry->second.handler(caller, args, reply);
    } catch (const std::exception& error) {
        reply.reject("Command " + std::string(command) + " failed: " + error.what());
    } catch (...) {
        reply.reject("Command " + std::string(command) + " failed: unknown error");
    }
}

Result<std::string> string_argument(const Json& args, std::string_view name)
{
    const Json* value = find_argument(args, name);
    if (!value || !value->is_string())
        return argument_error("text", name);
    return value->get<std::string>();
}

// Three outcomes: absent or null succeeds with std::nullopt, text succeeds with its value, and
// another type is an error. Callers must check for the error before looking at the optional.
Result<std::optional<std::string>> optional_string_argument(const Json& args, std::string_view name)
{
    const Json* value = find_argument(args, name);
    if (!value)
        return std::optional<std::string>();
    if (!value->is_string())
        return argument_error("text", name);
    return std::optional<std::string>(value->get<std::string>());
}

Result<int> int_argument(const Json& args, std::string_view name)
{
    const Json* value = find_argument(args, name);
    auto number = value ? as_whole_number(*value) : std::nullopt;
    if (!number)
        return argument_error("whole-number", name);
    return *number;
}

Result<std::optional<int>> optional_int_argument(const Json& args, std::string_view name)
{
    const Json* value = find_argument(args, name);
    if (!value)
        return std::optional<int>();
    auto number = as_whole_number(*value);
    if (!number)
        return argument_error("whole-number", name);
    return number;
}

Result<std::optional<bool>> optional_bool_argument(const Json& args, std::string_view name)
{
    const Json* value = find_argument(args, name);
    if (!value)
        return std::optional<bool>();
    if (!value->is_boolean())
        return argument_error("true-or-false", name);
    return std::optional<bool>(value->get<bool>());
}

// Only the list itself is checked; its elements may be of any type. The result is a copy, so it
// may outlive `args`.
Result<Json> array_argument(const Json& args, std::string_view name)
{
    const Json* value = find_argument(args, name);
    if (!value || !value->is_array())
        return argument_error("list", name);
    return *value;
}

}
