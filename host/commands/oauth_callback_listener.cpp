#include "commands/oauth_callback_listener.h"

#include "app/result.h"
#include "commands/utf8_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mirvak {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t request_buffer_size = 4096;

// After answering, the peer gets this long to close its side before we close ours. Closing a
// socket that still holds unread request bytes makes the kernel send a reset, and a browser
// that sees the reset may throw away the confirmation page it has not displayed yet.
constexpr milliseconds lingering_close_limit { 250 };

constexpr std::string_view confirmation_body = "<html><body style=\"font-family:sans-serif;text-align:center;padding-top:60px;\">"
                                               "<h2>Mirvak authorization complete</h2><p>You can close this window.</p></body></html>";
static_assert(confirmation_body.size() == 164);

// The answer to a redirect that reports a refused or cancelled sign-in: the authorization
// window must not claim success.
constexpr std::string_view refusal_body = "<html><body style=\"font-family:sans-serif;text-align:center;padding-top:60px;\">"
                                          "<h2>Mirvak sign-in did not complete</h2><p>Twitch did not grant access. You can close this window "
                                          "and try again from the dashboard.</p></body></html>";

// More connections than this at once wait in the kernel's queue until one is done.
constexpr std::size_t most_open_connections = 64;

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

Result<Socket> bind_socket(int family, const sockaddr* address, socklen_t length, int& failure)
{
    Socket listener(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.valid()) {
        failure = errno;
        return fail(error_text(failure));
    }

    // Without this, the connection we just closed would keep the port in TIME_WAIT and the next
    // authorization attempt within a minute could not bind. It does not let two listeners
    // share the port: a second bind while one is listening still fails.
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

struct LoopbackListeners {
    Socket ipv4;
    Socket ipv6;    // invalid on a machine without IPv6
};

// "localhost" in the redirect address may resolve to either loopback address, and the
// webview tries ::1 first. Both are bound, so no other program can take the one we leave
// free and receive the authorization code; only a machine without IPv6 at all gets IPv4 alone.
Result<LoopbackListeners> bind_loopback(std::uint16_t port)
{
    sockaddr_in ipv4 {};
    ipv4.sin_family = AF_INET;
    ipv4.sin_port = htons(port);
    ipv4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int failure = 0;
    auto first = bind_socket(AF_INET, reinterpret_cast<const sockaddr*>(&ipv4), sizeof ipv4, failure);
    if (!first)
        return std::unexpected(first.error());

    sockaddr_in6 ipv6 {};
    ipv6.sin6_family = AF_INET6;
    ipv6.sin6_port = htons(port);
    ipv6.sin6_addr = in6addr_loopback;
    auto second = bind_socket(AF_INET6, reinterpret_cast<const sockaddr*>(&ipv6), sizeof ipv6, failure);
    if (!second) {
        const bool no_ipv6 = failure == EAFNOSUPPORT || failure == EADDRNOTAVAIL || failure == EPROTONOSUPPORT;
        if (!no_ipv6)
            return std::unexpected(second.error());
        return LoopbackListeners { std::move(*first), Socket(-1) };
    }
    return LoopbackListeners { std::move(*first), std::move(*second) };
}

int poll_readable(int fd, Clock::time_point until)
{
    auto left = std::chrono::ceil<milliseconds>(until - Clock::now());
    pollfd entry { fd, POLLIN, 0 };
    int timeout = static_cast<int>(std::max<milliseconds::rep>(left.count(), 0));
    int ready;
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

// Decodes the code point at `at` of valid UTF-8 text and advances past it.
char32_t next_code_point(std::string_view text, std::size_t& at)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2
        : lead < 0xF0                                  ? 3
                                                       : 4;
    char32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F
        : length == 3                                 ? lead & 0x0F
                                                      : lead & 0x07;
    for (std::size_t i = 1; i < length && at + i < text.size(); ++i)
        value = (value << 6) | (byte(at + i) & 0x3F);
    at += length;
    return value;
}

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

// The second of the parts left when the request line is split at runs of white space.
std::string_view request_target(std::string_view request_line)
{
    constexpr std::size_t outside_part = std::string_view::npos;
    std::vector<std::string_view> parts;
    std::size_t part_start = outside_part;
    for (std::size_t at = 0; at < request_line.size() && parts.size() < 2;) {
        std::size_t start = at;
        bool space = is_white_space(next_code_point(request_line, at));
        if (space && part_start != outside_part) {
            parts.push_back(request_line.substr(part_start, start - part_start));
            part_start = outside_part;
        } else if (!space && part_start == outside_part) {
            part_start = start;
        }
    }
    if (parts.size() < 2 && part_start != outside_part)
        parts.push_back(request_line.substr(part_start));
    return parts.size() >= 2 ? parts[1] : std::string_view {};
}

std::string_view query_of(std::string_view target)
{
    std::size_t mark = target.find('?');
    return mark == std::string_view::npos ? std::string_view {} : target.substr(mark + 1);
}

std::string_view request_line_of(std::string_view request_text)
{
    std::string_view line = request_text.substr(0, request_text.find('\n'));
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

// Characters that could forge, split or visually reorder a log line: C0 and C1 controls, DEL,
// the Unicode line and paragraph separators, and the bidirectional overrides and isolates.
bool needs_escape(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x200E || c == 0x200F
        || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

}

std::string escape_for_log(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const char32_t c = next_code_point(text, at);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else if (needs_escape(c)) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(c >> shift) & 0x0F];
        } else {
            out.append(text.substr(start, std::min(at, text.size()) - start));
        }
    }
    out += '"';
    return out;
}

namespace {

// A parameter named `name` in a query (at its start or after '&').
std::optional<std::string_view> query_parameter(std::string_view query, std::string_view name)
{
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view field = query.substr(0, amp);
        if (field.starts_with(name) && field.size() > name.size() && field[name.size()] == '=')
            return field.substr(name.size() + 1);
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

// Twitch's reason, readable: '+' and %XX decoded, controls dropped, kept short.
std::string readable_reason(std::string_view encoded)
{
    std::string bytes;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%' && i + 2 < encoded.size() && std::isxdigit(static_cast<unsigned char>(encoded[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(encoded[i + 2]))) {
            c = static_cast<char>(std::stoi(std::string(encoded.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        }
        bytes += c;
    }
    const std::string text = decode_utf8_lossy(bytes);
    std::string readable;
    for (std::size_t at = 0; at < text.size() && readable.size() < 300;) {
        const std::size_t start = at;
        const char32_t c = next_code_point(text, at);
        readable += needs_escape(c) ? std::string(" ") : std::string(text.substr(start, at - start));
    }
    return readable;
}

enum class Verdict { Captured,
    Refused,
    Ignored };

struct Connection {
    Socket socket;
    Clock::time_point until;
    std::string received;
    bool draining { false };    // answered; waiting for the peer to close
};

class Listener {
public:
    Listener(LoopbackListeners sockets, const ListenerOptions& options, const ListenerHooks& hooks, const Log& log)
        : m_sockets(std::move(sockets))
        , m_options(options)
        , m_hooks(hooks)
        , m_log(log)
        , m_confirmation(build_response(confirmation_body))
        , m_refusal(build_response(refusal_body))
    {
    }

    // Serves every connection side by side, each for at most read_wait, until one brings the
    // redirect, the deadline passes or accepting fails. A peer that connects and sends nothing
    // holds only its own connection, never the redirect behind it.
    ListenerOutcome run()
    {
        const auto deadline = Clock::now() + m_options.deadline;
        while (Clock::now() < deadline) {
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
                m_log.line("accept error: " + error_text(errno));
                break;
            }

            for (std::size_t i = 0; i < m_connections.size(); ++i) {
                if (watched[2 + i].revents != 0)
                    receive(m_connections[i]);
            }
            if (auto verdict = settle_connections(); verdict != Verdict::Ignored)
                return verdict == Verdict::Captured ? ListenerOutcome::Captured : ListenerOutcome::Refused;

            for (std::size_t i = 0; i < 2; ++i) {
                if (watched[i].revents != 0 && !accept_waiting(i == 0 ? m_sockets.ipv4 : m_sockets.ipv6)) {
                    m_log.line("listener timed out waiting for redirect");
                    return ListenerOutcome::TimedOut;
                }
            }
        }
        m_log.line("listener timed out waiting for redirect");
        return ListenerOutcome::TimedOut;
    }

private:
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
            m_log.line("accept error: " + error_text(error));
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

    Verdict settle_connections()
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
            const Verdict verdict = answer(*it);
            if (verdict != Verdict::Ignored) {
                Socket last = std::move(it->socket);
                m_connections.clear();
                // The port is free from here on, for the next sign-in.
                m_sockets.ipv4.close();
                m_sockets.ipv6.close();
                close_after_answer(last);
                return verdict;
            }
            ::shutdown(it->socket.fd(), SHUT_WR);
            it->draining = true;
            it->until = now + lingering_close_limit;
            ++it;
        }
        return Verdict::Ignored;
    }

    Verdict answer(Connection& connection)
    {
        const std::string request_text = decode_utf8_lossy(connection.received);
        std::string_view request_line = request_line_of(request_text);
        m_log.line("request line: " + (request_text.empty() ? std::string("None") : escape_for_log(mask_code_parameters(request_line))));

        const std::string_view query = query_of(request_target(request_line));
        if (query.find("code=") != std::string_view::npos) {
            send_all(connection.socket.fd(), m_confirmation);
            m_log.line("captured redirect query, closing auth window");
            // The event goes first: the pages must get the query even when closing the window fails.
            if (m_hooks.emit_event)
                m_hooks.emit_event(oauth_callback_event, std::string(query));
            if (m_hooks.close_windows)
                m_hooks.close_windows(auth_window_label_prefix);
            return Verdict::Captured;
        }
        if (auto error = query_parameter(query, "error")) {
            send_all(connection.socket.fd(), m_refusal);
            const auto description = query_parameter(query, "error_description");
            std::string reason = readable_reason(description && !description->empty() ? *description : *error);
            if (reason.empty())
                reason = "Twitch did not grant access";
            m_log.line("sign-in did not complete: " + escape_for_log(reason));
            // The sign-in is over: the pages hear it and the port is free for the next attempt.
            if (m_hooks.emit_event)
                m_hooks.emit_event(oauth_callback_error_event, std::string(sign_in_refused_prefix) + reason);
            return Verdict::Refused;
        }
        send_all(connection.socket.fd(), m_confirmation);
        m_log.line("ignoring connection without code param");
        return Verdict::Ignored;
    }

    LoopbackListeners m_sockets;
    const ListenerOptions& m_options;
    const ListenerHooks& m_hooks;
    const Log& m_log;
    const std::string m_confirmation;
    const std::string m_refusal;
    std::vector<Connection> m_connections;
};

}

std::string mask_code_parameters(std::string_view request_line)
{
    std::string masked(request_line);
    constexpr std::string_view name = "code=";
    for (std::size_t at = masked.find(name); at != std::string::npos; at = masked.find(name, at + 1)) {
        if (at == 0 || (masked[at - 1] != '?' && masked[at - 1] != '&'))
            continue;
        std::size_t value = at + name.size();
        std::size_t end = masked.find_first_of("& \t#", value);
        if (end == std::string::npos)
            end = masked.size();
        std::string stars;
        for (std::size_t i = value; i < end; ++i) {
            // One asterisk per character, not per byte.
            if ((static_cast<unsigned char>(masked[i]) & 0xC0) != 0x80)
                stars += '*';
        }
        masked.replace(value, end - value, stars);
    }
    return masked;
}

ListenerOutcome run_oauth_callback_listener(const ListenerOptions& options, const ListenerHooks& hooks)
{
    Log log(hooks);

    auto bound = bind_loopback(options.port);
    if (!bound) {
        log.line("bind failed: " + bound.error().message);
        if (hooks.emit_event)
            hooks.emit_event(oauth_callback_error_event, "Could not start local callback listener: " + bound.error().message);
        return ListenerOutcome::BindFailed;
    }
    const std::string port = std::to_string(options.port);
    log.line("listening on 127.0.0.1:" + port + (bound->ipv6.valid() ? " and [::1]:" + port : std::string()));
    return Listener(std::move(*bound), options, hooks, log).run();
}

void spawn_oauth_callback_listener(ListenerOptions options, ListenerHooks hooks)
{
    try {
        std::thread([options, hooks = std::move(hooks)] {
            // Nothing may escape a detached thread: it would end the whole process.
            try {
                run_oauth_callback_listener(options, hooks);
            } catch (const std::exception& error) {
                Log(hooks).line(std::string("listener failed: ") + error.what());
            }
        }).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

}
