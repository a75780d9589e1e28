#pragma once
// The service's front door: an event-driven HTTP/1.1 server (Boost.Beast on Asio) in which no
// slow, idle or flooding client can hold anything another client needs.
//
// - A connection costs a socket and a small buffer, never a thread. The request head must
//   arrive whole within a deadline, however slowly its bytes trickle; the head is limited in
//   bytes and in lines, the body by the route's own limit, checked before it is read.
// - A kept-alive connection is closed after about a second without a new request.
// - Connections are capped in all and per client address.
// - The request itself runs on the bounded work pool; when that is full the client gets 503
//   with a `reason` and `Retry-After` at once.
// - drain() stops taking connections, closes the idle ones, lets the requests in flight be
//   answered (with `Connection: close`) and stops when they are, or at the drain deadline.
//
// The server knows nothing of endpoints: it asks the RequestHandler for a body limit once the
// head is in, and for the answer once the body is.

#include "http/access_log.h"
#include "http/message.h"
#include "http/work_pool.h"
#include "result.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace mirvak::service {

struct RequestHandler {
    // The largest body a request for this method and path may carry, known from its head.
    std::function<std::size_t(std::string_view method, std::string_view path)> body_limit;
    // The answer; runs on the work pool, so it may block.
    std::function<HttpResponse(const HttpRequest&)> answer;
    // Told of every answered request (for the figures), on the server's own thread.
    std::function<void(std::string_view method, std::string_view path, const HttpResponse&, std::chrono::duration<double>)> answered;
};

struct ServerOptions {
    std::string host { "127.0.0.1" };
    int port { 8787 };
    std::chrono::milliseconds head_deadline { std::chrono::seconds(10) };
    std::chrono::milliseconds body_deadline { std::chrono::seconds(30) };
    std::chrono::milliseconds write_deadline { std::chrono::seconds(60) };
    std::chrono::milliseconds keep_alive_idle { std::chrono::seconds(1) };
    std::chrono::milliseconds drain_deadline { std::chrono::seconds(10) };
    std::size_t max_head_bytes { std::size_t { 16 } * 1024 };
    std::size_t max_header_lines { 64 };
    std::size_t max_connections { 8192 };
    std::size_t max_connections_per_address { 256 };
};

struct ServerFigures {
    std::uint64_t connections_open { 0 };
    std::uint64_t connections_accepted { 0 };
    std::uint64_t connections_refused { 0 };
    std::uint64_t heads_timed_out { 0 };
    std::uint64_t heads_too_large { 0 };
    std::uint64_t busy_refusals { 0 };
    std::uint64_t requests_in_flight { 0 };
};

class HttpServer {
public:
    HttpServer(ServerOptions, RequestHandler, WorkPool&, AccessLog&);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the listening socket; answers the port (the one the system chose for port 0).
    Result<int> bind();
    // Serves on the calling thread until the server has stopped.
    void run();
    // Safe from any thread: the graceful stop described above.
    void drain();
    // Safe from any thread: stop at once, answering nothing more.
    void stop_now();

    ServerFigures figures() const;

    // The server's insides, shared with its connections; defined in server.cpp.
    struct State;

private:
    std::shared_ptr<State> m_state;
};

}
