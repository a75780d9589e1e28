#include "plugins/oauth/loopback_http_server.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mirvak {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A request line longer than this is judged on what came.
constexpr std::size_t request_buffer_size = 4096;

// After answering, the peer gets this long to close its side before we close ours. Closing a
// socket that still holds unread request bytes makes the kernel send a reset, and a browser
// that sees the reset may throw away the page it has not displayed yet.
constexpr milliseconds lingering_close_limit { 250 };

// More connections than this at once wait in the kernel's queue until one is done.
constexpr std::size_t most_open_connections = 64;

class Socket {
public:
    explicit Socket(int fd = -1)
        : m_fd(fd)
    {
    }
    Socket(Socket&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Socket& operator=(Socket&& other) noexcept
    {
        if (this != &other) {
            close();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { close(); }

    int fd() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void close()
    {
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
    }

private:
    int m_fd;
};

std::string error_text(int error)
{
    return std::system_category().message(error);
}

Result<Socket> bind_socket(int family, const sockaddr* address, socklen_t length, int& failure)
{
    Socket listener(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.valid()) {
        failure = errno;
        return fail(error_text(failure));
    }

    // Without this, the connection we just closed would keep the port in TIME_WAIT and the next
    // attempt within a minute could not bind. It does not let two servers share the port: a
    // second bind while one is listening still fails.
    int enable = 1;
    ::setsockopt(listener.fd(), SOL_SOCKET, SO_REUSEADDR, &enable, sizeof enable);
    if (family == AF_INET6)
        ::setsockopt(listener.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &enable, sizeof enable);

    if (::bind(listener.fd(), address, length) != 0 || ::listen(listener.fd(), SOMAXCONN) != 0) {
        failure = errno;
        return fail(error_text(failure));
    }
    return listener;
}

int poll_readable(int fd, Clock::time_point until)
{
    auto left = std::chrono::ceil<milliseconds>(until - Clock::now());
    pollfd entry { fd, POLLIN, 0 };
    int timeout = static_cast<int>(std::max<milliseconds::rep>(left.count(), 0));
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, timeout);
    } while (ready < 0 && errno == EINTR);
    return ready;
}

void send_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void close_after_answer(Socket& connection)
{
    ::shutdown(connection.fd(), SHUT_WR);
    auto until = Clock::now() + lingering_close_limit;
    std::array<char, 1024> discard;
    while (poll_readable(connection.fd(), until) > 0) {
        ssize_t count = ::recv(connection.fd(), discard.data(), discard.size(), 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
    }
    connection.close();
}

struct Connection {
    Socket socket;
    Clock::time_point until;
    std::string received;
    bool draining { false };    // answered; waiting for the peer to close
};

}

struct LoopbackHttpServer::Sockets {
    Socket ipv4;
    Socket ipv6;    // invalid on a machine without IPv6
};

namespace {

class Session {
public:
    Session(LoopbackHttpServer::Sockets& sockets, const LoopbackServeOptions& options, const LoopbackRequestHandler& handler,
        const LoopbackLogLine& log)
        : m_sockets(sockets)
        , m_options(options)
        , m_handler(handler)
        , m_log(log)
    {
    }

    // Serves every connection side by side, each for at most read_wait, until a handler stops
    // it, the deadline passes or accepting fails. A peer that connects and sends nothing holds
    // only its own connection, never the request behind it.
    LoopbackServeOutcome run()
    {
        const auto own_deadline = Clock::now() + m_options.deadline;
        const auto deadline_now = [&] {
            if (!m_options.extended_until)
                return own_deadline;
            return std::max(own_deadline, Clock::time_point(Clock::duration(m_options.extended_until->load())));
        };
        for (auto deadline = deadline_now(); Clock::now() < deadline; deadline = deadline_now()) {
            std::vector<pollfd> watched;
            const bool accepting = m_connections.size() < most_open_connections;
            for (const Socket* listener : { &m_sockets.ipv4, &m_sockets.ipv6 })
                watched.push_back({ accepting && listener->valid() ? listener->fd() : -1, POLLIN, 0 });
            auto wake = deadline;
            for (const auto& connection : m_connections) {
                watched.push_back({ connection.socket.fd(), POLLIN, 0 });
                wake = std::min(wake, connection.until);
            }
            const auto wait = std::chrono::ceil<milliseconds>(wake - Clock::now());
            const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(std::max<milliseconds::rep>(wait.count(), 0)));
            if (ready < 0 && errno != EINTR) {
                log("accept error: " + error_text(errno));
                break;
            }

            for (std::size_t i = 0; i < m_connections.size(); ++i) {
                if (watched[2 + i].revents != 0)
                    receive(m_connections[i]);
            }
            if (settle_connections())
                return LoopbackServeOutcome::Stopped;

            for (std::size_t i = 0; i < 2; ++i) {
                if (watched[i].revents != 0 && !accept_waiting(i == 0 ? m_sockets.ipv4 : m_sockets.ipv6))
                    return LoopbackServeOutcome::TimedOut;
            }
        }
        return LoopbackServeOutcome::TimedOut;
    }

private:
    void log(std::string_view line) const
    {
        if (m_log)
            m_log(line);
    }

    // False on an accept error that is not about one connection alone.
    bool accept_waiting(Socket& listener)
    {
        while (m_connections.size() < most_open_connections) {
            Socket connection(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (connection.valid()) {
                m_connections.push_back(Connection { std::move(connection), Clock::now() + m_options.read_wait, {}, false });
                continue;
            }
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED)
                return true;
            log("accept error: " + error_text(error));
            return false;
        }
        return true;
    }

    void receive(Connection& connection)
    {
        std::array<char, request_buffer_size> buffer;
        const std::size_t room = connection.draining ? buffer.size() : request_buffer_size - connection.received.size();
        const ssize_t count = ::recv(connection.socket.fd(), buffer.data(), room, 0);
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (count <= 0) {
            // The peer is done (or gone): judge what came, or finish closing.
            connection.until = Clock::now();
            return;
        }
        if (!connection.draining)
            connection.received.append(buffer.data(), static_cast<std::size_t>(count));
    }

    static bool has_request_line(const Connection& connection)
    {
        return connection.received.find('\n') != std::string::npos || connection.received.size() >= request_buffer_size;
    }

    // True when a handler asked to stop; its connection is answered and closed, and so are the ports.
    bool settle_connections()
    {
        const auto now = Clock::now();
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if (it->draining) {
                it = now >= it->until ? m_connections.erase(it) : std::next(it);
                continue;
            }
            if (!has_request_line(*it) && now < it->until) {
                ++it;
                continue;
            }
            const LoopbackAnswer answer = m_handler(it->received);
            send_all(it->socket.fd(), answer.response);
            if (answer.after_sending)
                answer.after_sending();
            if (answer.stop) {
                Socket last = std::move(it->socket);
                m_connections.clear();
                // The port is free from here on, for the next server.
                m_sockets.ipv4.close();
                m_sockets.ipv6.close();
                if (m_options.on_ports_closed)
                    m_options.on_ports_closed();
                close_after_answer(last);
                return true;
            }
            ::shutdown(it->socket.fd(), SHUT_WR);
            it->draining = true;
            it->until = now + lingering_close_limit;
            ++it;
        }
        return false;
    }

    LoopbackHttpServer::Sockets& m_sockets;
    const LoopbackServeOptions& m_options;
    const LoopbackRequestHandler& m_handler;
    const LoopbackLogLine& m_log;
    std::vector<Connection> m_connections;
};

}

// "localhost" in an address may resolve to either loopback address, and the webview tries ::1
// first. Both are bound, so no other program can take the one we leave free and receive what
// was meant for us; only a machine without IPv6 at all gets IPv4 alone.
Result<LoopbackHttpServer> LoopbackHttpServer::bind(std::uint16_t port)
{
    sockaddr_in ipv4 {};
    ipv4.sin_family = AF_INET;
    ipv4.sin_port = htons(port);
    ipv4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int failure = 0;
    MIRVAK_TRY_ASSIGN(Socket first, bind_socket(AF_INET, reinterpret_cast<const sockaddr*>(&ipv4), sizeof ipv4, failure));

    sockaddr_in6 ipv6 {};
    ipv6.sin6_family = AF_INET6;
    ipv6.sin6_port = htons(port);
    ipv6.sin6_addr = in6addr_loopback;
    auto second = bind_socket(AF_INET6, reinterpret_cast<const sockaddr*>(&ipv6), sizeof ipv6, failure);
    if (!second) {
        const bool no_ipv6 = failure == EAFNOSUPPORT || failure == EADDRNOTAVAIL || failure == EPROTONOSUPPORT;
        if (!no_ipv6)
            return std::unexpected(second.error());
        return LoopbackHttpServer(std::make_unique<Sockets>(Sockets { std::move(first), Socket(-1) }));
    }
    return LoopbackHttpServer(std::make_unique<Sockets>(Sockets { std::move(first), std::move(*second) }));
}

LoopbackHttpServer::LoopbackHttpServer(std::unique_ptr<Sockets> sockets)
    : m_sockets(std::move(sockets))
{
}

LoopbackHttpServer::LoopbackHttpServer(LoopbackHttpServer&&) noexcept = default;
LoopbackHttpServer& LoopbackHttpServer::operator=(LoopbackHttpServer&&) noexcept = default;
LoopbackHttpServer::~LoopbackHttpServer() = default;

bool LoopbackHttpServer::serves_ipv6() const
{
    return m_sockets && m_sockets->ipv6.valid();
}

LoopbackServeOutcome LoopbackHttpServer::serve(const LoopbackServeOptions& options, const LoopbackRequestHandler& handler,
    const LoopbackLogLine& log)
{
    // A server moved from serves nothing.
    if (!m_sockets)
        return LoopbackServeOutcome::TimedOut;
    return Session(*m_sockets, options, handler, log).run();
}

}
