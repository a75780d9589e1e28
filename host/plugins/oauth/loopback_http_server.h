#pragma once
// A small HTTP server on the loopback addresses (127.0.0.1 and [::1]) for a request or two from
// the user's own browser. It serves connections side by side, hands each request's bytes (up to
// the request line, or what came before the connection's time ran out) to a handler, sends the
// handler's answer and closes gently, until a handler asks it to stop or its deadline passes. It
// knows nothing of what the requests mean.

#include "app/result.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace mirvak {

struct LoopbackServeOptions {
    // Measured on a monotonic clock from the moment serving starts.
    std::chrono::milliseconds deadline { std::chrono::seconds(300) };
    // How long an accepted connection may take to deliver its request line.
    std::chrono::milliseconds read_wait { std::chrono::seconds(2) };
    // A later end another thread may set while this one serves (steady-clock ticks since its
    // epoch); serving goes on until the later of the two. Read again at every wake-up.
    std::shared_ptr<const std::atomic<std::chrono::steady_clock::rep>> extended_until;
    // Runs once the ports are closed after a handler asked to stop, before the last connection
    // is closed gently: from then on the port can be bound again.
    std::function<void()> on_ports_closed;
};

struct LoopbackAnswer {
    std::string response;    // the whole HTTP response, sent as it stands
    bool stop { false };     // the request was the one awaited: stop serving
    // Runs once the response is sent, before the connection closes: what the request sets off
    // happens after the browser has its page.
    std::function<void()> after_sending;
};

using LoopbackRequestHandler = std::function<LoopbackAnswer(std::string_view request_bytes)>;
using LoopbackLogLine = std::function<void(std::string_view line)>;

enum class LoopbackServeOutcome {
    Stopped,     // a handler asked to stop; the ports are closed
    TimedOut,    // the deadline passed, or accepting failed
};

class LoopbackHttpServer {
public:
    // Binds `port` on both loopback addresses; a machine without IPv6 gets IPv4 alone.
    [[nodiscard]] static Result<LoopbackHttpServer> bind(std::uint16_t port);

    LoopbackHttpServer(LoopbackHttpServer&&) noexcept;
    LoopbackHttpServer& operator=(LoopbackHttpServer&&) noexcept;
    ~LoopbackHttpServer();

    [[nodiscard]] bool serves_ipv6() const;

    // Serves on the calling thread until a handler stops it or the deadline passes.
    LoopbackServeOutcome serve(const LoopbackServeOptions& options, const LoopbackRequestHandler& handler, const LoopbackLogLine& log);

    // The bound sockets; their shape is the implementation's own.
    struct Sockets;

private:
    explicit LoopbackHttpServer(std::unique_ptr<Sockets> sockets);
    std::unique_ptr<Sockets> m_sockets;
};

}
