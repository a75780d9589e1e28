#include "commands/oauth_callback_listener.h"

#include "app/result.h"
#include "commands/utf8_text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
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

constexpr std::string_view confirmation_body =
    "<html><body style=\"font-family:sans-serif;text-align:center;padding-top:60px;\">"
    "<h2>Mirvak authorization complete</h2><p>You can close this window.</p></body></html>";
static_assert(confirmation_body.size() == 164);

std::string build_response()
{
    std::string response = "HTTP/1.1 200 OK\r\n"
                           "Content-Type: text/html; charset=utf-8\r\n"
                           "Content-Length: ";
    response += std::to_string(confirmation_body.size());
    response += "\r\nConnection: close\r\n\r\n";
    response += confirmation_body;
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

Result<Socket> bind_loopback(std::uint16_t port)
{
    Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.valid())
        return fail(error_text(errno));

    // Without this, the connection we just closed would keep the port in TIME_WAIT and the next
    // authorization attempt within a minute could not bind. It does not let two listeners
    // share the port: a second bind while one is listening still fails.
    int enable = 1;
    ::setsockopt(listener.fd(), SOL_SOCKET, SO_REUSEADDR, &enable, sizeof enable);

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail(error_text(errno));
    if (::listen(listener.fd(), SOMAXCONN) != 0)
        return fail(error_text(errno));
    return listener;
}

void set_blocking(int fd, bool blocking)
{
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return;
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    ::fcntl(fd, F_SETFL, flags);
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

// The request as far as the decision needs it: bytes until the request line's line feed, the
// buffer is full, the peer stops sending or the wait ends. Nothing read is ever more than the
// first 4096 bytes. Empty when the very first read fails.
std::string read_request(int fd, Clock::time_point until)
{
    std::array<char, request_buffer_size> buffer {};
    std::size_t received = 0;
    while (received < buffer.size()) {
        if (std::find(buffer.begin(), buffer.begin() + received, '\n') != buffer.begin() + received)
            break;
        if (poll_readable(fd, until) <= 0)
            break;
        ssize_t count = ::recv(fd, buffer.data() + received, buffer.size() - received, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        received += static_cast<std::size_t>(count);
    }
    return decode_utf8_lossy(std::string_view(buffer.data(), received));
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
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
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

// The request line as logged: quoted, with quotes, backslashes and control characters escaped
// so whatever a peer sends cannot forge or garble other log lines.
std::string quoted(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

enum class Verdict { Captured, Ignored };

Verdict answer_connection(Socket& connection, const std::string& response, Clock::time_point deadline,
    const ListenerOptions& options, const ListenerHooks& hooks, const Log& log)
{
    // An accepted socket must wait for its request even though the listener does not.
    set_blocking(connection.fd(), true);
    std::string request_text = read_request(connection.fd(), std::min(deadline, Clock::now() + options.read_wait));

    std::string_view request_line = request_line_of(request_text);
    log.line("request line: " + (request_text.empty() ? std::string("None") : quoted(mask_code_parameters(request_line))));

    std::string_view query = query_of(request_target(request_line));
    send_all(connection.fd(), response);

    if (query.find("code=") == std::string_view::npos) {
        log.line("ignoring connection without code param");
        close_after_answer(connection);
        return Verdict::Ignored;
    }

    log.line("captured redirect query, closing auth window");
    // The event goes first: the pages must get the query even when closing the window fails.
    if (hooks.emit_event)
        hooks.emit_event(oauth_callback_event, std::string(query));
    if (hooks.close_windows)
        hooks.close_windows(auth_window_label_prefix);
    return Verdict::Captured;
}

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
    Socket listener = std::move(*bound);

    log.line("listening on 127.0.0.1:" + std::to_string(options.port));
    set_blocking(listener.fd(), false);
    const auto deadline = Clock::now() + options.deadline;
    const std::string response = build_response();

    while (Clock::now() < deadline) {
        Socket connection(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) {
            int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK) {
                std::this_thread::sleep_for(options.poll_pause);
                continue;
            }
            if (error == EINTR)
                continue;
            log.line("accept error: " + error_text(error));
            break;
        }

        if (answer_connection(connection, response, deadline, options, hooks, log) == Verdict::Captured) {
            listener.close();
            close_after_answer(connection);
            return ListenerOutcome::Captured;
        }
    }

    log.line("listener timed out waiting for redirect");
    return ListenerOutcome::TimedOut;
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
