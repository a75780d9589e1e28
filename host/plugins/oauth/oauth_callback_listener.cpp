#include "plugins/oauth/oauth_callback_listener.h"

#include "common/utf8.h"
#include "plugins/oauth/log_text.h"
#include "plugins/oauth/loopback_http_server.h"
#include "plugins/oauth/oauth_redirect.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace mirvak {

namespace {

constexpr std::string_view confirmation_body = "<html><body style=\"font-family:sans-serif;text-align:center;padding-top:60px;\">"
                                               "<h2>Mirvak authorization complete</h2><p>You can close this window.</p></body></html>";
static_assert(confirmation_body.size() == 164);

// The answer to a redirect that reports a refused or cancelled sign-in: the authorization
// window must not claim success.
constexpr std::string_view refusal_body = "<html><body style=\"font-family:sans-serif;text-align:center;padding-top:60px;\">"
                                          "<h2>Mirvak sign-in did not complete</h2><p>Twitch did not grant access. You can close this window "
                                          "and try again from the dashboard.</p></body></html>";

std::string build_response(std::string_view body)
{
    std::string response = "HTTP/1.1 200 OK\r\n"
                           "Content-Type: text/html; charset=utf-8\r\n"
                           "Content-Length: ";
    response += std::to_string(body.size());
    response += "\r\nConnection: close\r\n\r\n";
    response += body;
    return response;
}

class Log {
public:
    explicit Log(const ListenerHooks& hooks)
        : m_hooks(hooks)
    {
    }

    void line(std::string_view text) const
    {
        std::string full = "[oauth-callback] ";
        full += text;
        if (m_hooks.log_line) {
            m_hooks.log_line(full);
            return;
        }
        // One write per line, so lines of two listeners never interleave mid-line.
        full += '\n';
        std::fwrite(full.data(), 1, full.size(), stderr);
        std::fflush(stderr);
    }

private:
    const ListenerHooks& m_hooks;
};

// Answers each request the browser brings: the redirect with a code or with a refusal ends the
// listener, anything else gets the confirmation page and the listener waits on.
class RedirectCatcher {
public:
    RedirectCatcher(const ListenerHooks& hooks, const Log& log)
        : m_hooks(hooks)
        , m_log(log)
        , m_confirmation(build_response(confirmation_body))
        , m_refusal(build_response(refusal_body))
    {
    }

    ListenerOutcome outcome() const { return m_outcome; }

    LoopbackAnswer answer(std::string_view request_bytes)
    {
        const std::string request_text = decode_utf8_lossy(request_bytes);
        m_log.line("request line: "
            + (request_text.empty() ? std::string("None") : escape_for_log(mask_code_parameters(request_line_of(request_text)))));

        Redirect redirect = read_redirect(request_text);
        switch (redirect.kind) {
        case RedirectKind::Code:
            m_outcome = ListenerOutcome::Captured;
            return LoopbackAnswer { m_confirmation, true, [this, query = std::move(redirect.query)]() mutable {
                                       m_log.line("captured redirect query, closing auth window");
                                       // The event goes first: the pages must get the query even when closing the window fails.
                                       if (m_hooks.emit_event)
                                           m_hooks.emit_event(oauth_callback_event, std::move(query));
                                       if (m_hooks.close_windows)
                                           m_hooks.close_windows(auth_window_label_prefix);
                                   } };
        case RedirectKind::Refused:
            m_outcome = ListenerOutcome::Refused;
            return LoopbackAnswer { m_refusal, true, [this, reason = std::move(redirect.reason)]() mutable {
                                       if (reason.empty())
                                           reason = "Twitch did not grant access";
                                       m_log.line("sign-in did not complete: " + escape_for_log(reason));
                                       // The sign-in is over: the pages hear it and the port is free for the next attempt.
                                       if (m_hooks.emit_event)
                                           m_hooks.emit_event(oauth_callback_error_event, std::string(sign_in_refused_prefix) + reason);
                                   } };
        case RedirectKind::Other:
            break;
        }
        return LoopbackAnswer { m_confirmation, false, [this] { m_log.line("ignoring connection without code param"); } };
    }

private:
    const ListenerHooks& m_hooks;
    const Log& m_log;
    const std::string m_confirmation;
    const std::string m_refusal;
    ListenerOutcome m_outcome { ListenerOutcome::TimedOut };
};

}

namespace {

// What a spawned listener shares with spawn_oauth_callback_listener: a later end a joining
// sign-in may give it, and what runs once its port is free again.
struct SpawnLink {
    std::shared_ptr<const std::atomic<std::chrono::steady_clock::rep>> extended_until;
    std::function<void()> on_ports_closed;
};

ListenerOutcome run_listener(const ListenerOptions& options, const ListenerHooks& hooks, const SpawnLink& link)
{
    Log log(hooks);

    auto server = LoopbackHttpServer::bind(options.port);
    if (!server) {
        log.line("bind failed: " + server.error().message);
        if (hooks.emit_event)
            hooks.emit_event(oauth_callback_error_event, "Could not start local callback listener: " + server.error().message);
        return ListenerOutcome::BindFailed;
    }
    const std::string port = std::to_string(options.port);
    log.line("listening on 127.0.0.1:" + port + (server->serves_ipv6() ? " and [::1]:" + port : std::string()));

    RedirectCatcher catcher(hooks, log);
    const auto served = server->serve(
        LoopbackServeOptions { options.deadline, options.read_wait, link.extended_until, link.on_ports_closed },
        [&catcher](std::string_view request_bytes) { return catcher.answer(request_bytes); },
        [&log](std::string_view line) { log.line(line); });
    if (served == LoopbackServeOutcome::TimedOut) {
        log.line("listener timed out waiting for redirect");
        return ListenerOutcome::TimedOut;
    }
    return catcher.outcome();
}

}

ListenerOutcome run_oauth_callback_listener(const ListenerOptions& options, const ListenerHooks& hooks)
{
    return run_listener(options, hooks, SpawnLink {});
}

namespace {

using Extension = std::shared_ptr<std::atomic<std::chrono::steady_clock::rep>>;

// The ports a spawned listener is serving now, each with the later end a joining sign-in gave it.
struct SpawnedListeners {
    std::mutex mutex;
    std::map<std::uint16_t, Extension> ports;
};

// Never destroyed: a detached listener thread may still reach it while the process exits, after
// static objects are gone.
SpawnedListeners& spawned()
{
    static auto* const registry = new SpawnedListeners;
    return *registry;
}

// Forgets the port only while it is still this listener's: a new one may have taken it since.
void forget_spawned(std::uint16_t port, const Extension& mine)
{
    SpawnedListeners& registry = spawned();
    const std::lock_guard lock(registry.mutex);
    if (auto found = registry.ports.find(port); found != registry.ports.end() && found->second == mine)
        registry.ports.erase(found);
}

}

bool spawn_oauth_callback_listener(ListenerOptions options, ListenerHooks hooks)
{
    Extension extension;
    {
        SpawnedListeners& registry = spawned();
        const std::lock_guard lock(registry.mutex);
        if (auto running = registry.ports.find(options.port); running != registry.ports.end()) {
            // The new sign-in gets the whole wait, not what is left of the earlier one's.
            const auto until = (std::chrono::steady_clock::now() + options.deadline).time_since_epoch().count();
            running->second->store(std::max(running->second->load(), until));
            Log(hooks).line("already listening on port " + std::to_string(options.port) + "; that listener takes the redirect");
            return false;
        }
        extension = std::make_shared<std::atomic<std::chrono::steady_clock::rep>>(0);
        registry.ports.emplace(options.port, extension);
    }
    SpawnLink link;
    link.extended_until = extension;
    // The port is free again the moment the listener closes it, before its last gentle close.
    link.on_ports_closed = [port = options.port, extension] { forget_spawned(port, extension); };
    try {
        std::thread([options, hooks = std::move(hooks), link = std::move(link), extension] {
            // Nothing may escape a detached thread: it would end the whole process.
            try {
                run_listener(options, hooks, link);
            } catch (const std::exception& error) {
                Log(hooks).line(std::string("listener failed: ") + error.what());
            }
            forget_spawned(options.port, extension);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

}
