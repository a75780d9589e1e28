#pragma once
// The one-shot loopback listener that catches the redirect at the end of Twitch's
// authorization-code flow, on 127.0.0.1 and [::1]. It answers every connection with a short
// confirmation page, hands the first query that carries `code=` to the pages as the event
// `oauth-callback`, asks the shell to close the authorization windows and stops. A redirect
// that reports a refused or cancelled sign-in (`error=`) is answered with a page that says so,
// reported as `oauth-callback-error` and ends the listener too. It never looks inside the code.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mirvak {

struct ListenerOptions {
    std::uint16_t port { 1420 };
    // Measured on a monotonic clock from the moment the port is bound.
    std::chrono::milliseconds deadline { std::chrono::seconds(300) };
    // How long an accepted connection may take to deliver its request line. Browsers may open a
    // connection before they write, or split the request. Connections are served side by side,
    // so an idle one only ever holds itself up.
    std::chrono::milliseconds read_wait { std::chrono::seconds(2) };
};

struct ListenerHooks {
    // Called on the listener's thread with an event name and its text payload.
    std::function<void(std::string_view event, std::string payload)> emit_event;
    // Asks the shell to close every window whose label starts with the given prefix.
    std::function<void(std::string_view label_prefix)> close_windows;
    // One diagnostic line, without its line end. Left empty, lines go to standard error.
    std::function<void(std::string_view line)> log_line;
};

inline constexpr std::string_view oauth_callback_event = "oauth-callback";
inline constexpr std::string_view oauth_callback_error_event = "oauth-callback-error";
inline constexpr std::string_view auth_window_label_prefix = "twitch-auth";
// The `oauth-callback-error` text of a sign-in Twitch refused or the user cancelled; Twitch's
// reason follows.
inline constexpr std::string_view sign_in_refused_prefix = "Twitch sign-in did not complete: ";

enum class ListenerOutcome {
    Captured,      // a query with `code=` arrived and was handed on
    Refused,       // the redirect reported an error instead of a code; the pages were told
    TimedOut,      // the deadline passed, or accepting failed
    BindFailed,    // the port could not be bound; `oauth-callback-error` was emitted
};

// Runs one listener on the calling thread until it captures a redirect, times out or fails.
ListenerOutcome run_oauth_callback_listener(const ListenerOptions& options, const ListenerHooks& hooks);

// Starts run_oauth_callback_listener on a detached thread and returns at once. A thread that
// cannot be created leaves the host in no state to finish an authorization: it stops.
//
// While a listener spawned here still serves the port (its sign-in window was closed early, and
// it waits out its deadline), a new sign-in starts none: answers false, and the running listener
// hands the new redirect on, with the same events. A second one would only fail to bind, and
// that failure would end the new sign-in the running listener could still complete.
bool spawn_oauth_callback_listener(ListenerOptions options, ListenerHooks hooks);

}
