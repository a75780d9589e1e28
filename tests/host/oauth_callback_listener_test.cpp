// The loopback listener that catches the authorization redirect, driven by real TCP clients on
// a free loopback port with a short deadline.

#include "common/utf8.h"
#include "plugins/oauth/log_text.h"
#include "plugins/oauth/oauth_callback_listener.h"
#include "plugins/oauth/oauth_redirect.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using mirvak::ListenerHooks;
using mirvak::ListenerOptions;
using mirvak::ListenerOutcome;

namespace {

// The tests compare the complete reply with this text, headers included, so it has to change
// together with the listener's page. Content-Length counts the body alone: 79 bytes up to the end
// of the body tag and 85 after it make 164.
constexpr std::string_view confirmation_response = "HTTP/1.1 200 OK\r\n"
                                                   "Content-Type: text/html; charset=utf-8\r\n"
                                                   "Content-Length: 164\r\n"
                                                   "Connection: close\r\n"
                                                   "\r\n"
                                                   "<html><body style=\"font-family:sans-serif;text-align:center;padding-top:60px;\">"
                                                   "<h2>Mirvak authorization complete</h2><p>You can close this window.</p></body></html>";

// Owns one socket descriptor and closes it when it goes out of scope, which is how the tests
// release ports and end connections even when an assertion returns early.
class Fd {
public:
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    // Leaves -1 behind, so the moved-from object closes nothing and the descriptor is closed once.
    // Declaring this constructor also rules out copies, which would close it twice.
    Fd(Fd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Just the body: the refusal test works out the expected Content-Length from its size and checks
// that the reply ends with it.
constexpr std::string_view refusal_body = "<html><body style=\"font-family:sans-serif;text-align:center;padding-top:60px;\">"
                                          "<h2>Mirvak sign-in did not complete</h2><p>Twitch did not grant access. You can close this window "
                                          "and try again from the dashboard.</p></body></html>";

// Port and address go in network byte order, hence htons and htonl.
sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A listening socket of the test's own, on the port or on any free one when port is 0.
std::optional<Fd> listen_on(std::uint16_t port)
{
    Fd socket(::socket(AF_INET, SOCK_STREAM, 0));
    // Lets the bind succeed while closed connections on this port linger in the kernel; a socket
    // that still listens there makes it fail all the same.
    int enable = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &enable, sizeof enable);
    sockaddr_in address = loopback(port);
    // On failure the Fd closes the half-made socket on the way out.
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket.get(), 4) != 0)
        return std::nullopt;
    return socket;
}

// Binding to port 0 makes the kernel choose, and getsockname tells which port it chose. The socket
// closes on return, so that the listener under test can bind the port itself.
std::uint16_t free_port()
{
    auto socket = listen_on(0);
    sockaddr_in address {};
    socklen_t length = sizeof address;
    ::getsockname(socket->get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Tries both loopbacks, since the listener holds the port on each one that exists. The IPv4 probe
// is closed again before the IPv6 one is made.
bool port_is_free(std::uint16_t port)
{
    if (!listen_on(port))
        return false;
    Fd socket(::socket(AF_INET6, SOCK_STREAM, 0));
    int enable = 1;
    ::setsockopt(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &enable, sizeof enable);
    ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &enable, sizeof enable);
    sockaddr_in6 address {};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    const int bound = ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    // EADDRNOTAVAIL means that the machine has no IPv6 loopback, so nothing can hold the port
    // there and it counts as free.
    return bound == 0 || errno == EADDRNOTAVAIL;
}

enum class Family { IPv4,
    IPv6 };

// A failed connect is recorded with EXPECT, because ASSERT can't be used in a function that
// returns a value; the caller still gets the socket.
Fd connect_to(std::uint16_t port, Family family = Family::IPv4)
{
    Fd socket(::socket(family == Family::IPv4 ? AF_INET : AF_INET6, SOCK_STREAM, 0));
    // Bounds each recv to 10 seconds, so a listener that stays silent fails the test instead of
    // hanging it.
    timeval receive_timeout { 10, 0 };
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &receive_timeout, sizeof receive_timeout);
    if (family == Family::IPv4) {
        sockaddr_in address = loopback(port);
        EXPECT_EQ(::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    } else {
        sockaddr_in6 address {};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        EXPECT_EQ(::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    return socket;
}

// The port stays 0, so the bind depends on the address being there and not on some port being
// free.
bool ipv6_loopback_exists()
{
    Fd probe(::socket(AF_INET6, SOCK_STREAM, 0));
    sockaddr_in6 address {};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    return probe.get() >= 0 && ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

std::string listening_line(std::uint16_t port)
{
    const std::string number = std::to_string(port);
    return "[oauth-callback] listening on 127.0.0.1:" + number + (ipv6_loopback_exists() ? " and [::1]:" + number : "");
}

void send_text(const Fd& socket, std::string_view text)
{
    // send may take part of the text, so the rest is offered again. MSG_NOSIGNAL turns a closed
    // peer into an error result, where SIGPIPE would end the whole test program.
    while (!text.empty()) {
        ssize_t sent = ::send(socket.get(), text.data(), text.size(), MSG_NOSIGNAL);
        ASSERT_GT(sent, 0);
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Everything the listener sends until it closes its side.
std::string read_until_closed(const Fd& socket)
{
    std::string received;
    char buffer[1024];
    ssize_t count;
    // Zero means the peer closed; a negative result, such as the receive timeout, ends the loop
    // too, and the caller then sees a short reply in its comparison.
    while ((count = ::recv(socket.get(), buffer, sizeof buffer, 0)) > 0)
        received.append(buffer, static_cast<std::size_t>(count));
    return received;
}

// Leaves the sending side open, so the listener has to recognise the request from its bytes and
// can't wait for the end of the stream.
std::string round_trip(std::uint16_t port, std::string_view request, Family family = Family::IPv4)
{
    Fd client = connect_to(port, family);
    send_text(client, request);
    return read_until_closed(client);
}

// What the listener told the rest of the host, in the order it told it.
struct Observed {
    // Guards both vectors: the hooks add to them on the listener's thread while the test reads
    // them on its own.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> log;
    std::vector<std::string> requests;    // "event <name>: <payload>" and "close <prefix>"

    // The hooks hold a pointer to this object, so it has to outlive the listener that calls them.
    ListenerHooks hooks()
    {
        ListenerHooks hooks;
        hooks.emit_event = [this](std::string_view event, std::string payload) {
            record(requests, "event " + std::string(event) + ": " + payload);
        };
        hooks.close_windows = [this](std::string_view prefix) { record(requests, "close " + std::string(prefix)); };
        hooks.log_line = [this](std::string_view line) { record(log, std::string(line)); };
        return hooks;
    }

    // The vector passed in must be one of this object's own, since it is this object's mutex that
    // protects it.
    void record(std::vector<std::string>& into, std::string entry)
    {
        std::lock_guard lock(mutex);
        into.push_back(std::move(entry));
        changed.notify_all();
    }

    bool wait_for_log(std::string_view text)
    {
        std::unique_lock lock(mutex);
        // The predicate searches the whole log and is tested before sleeping, so a line written
        // before this call is found as well. After 10 seconds without it the result is false.
        return changed.wait_for(lock, 10s, [&] {
            for (const auto& line : log) {
                if (line.find(text) != std::string::npos)
                    return true;
            }
            return false;
        });
    }

    // A copy made under the lock lets the caller compare at leisure while the listener may still
    // be adding lines.
    std::vector<std::string> log_copy()
    {
        std::lock_guard lock(mutex);
        return log;
    }
    std::vector<std::string> requests_copy()
    {
        std::lock_guard lock(mutex);
        return requests;
    }
};

// Runs the listener on a second thread and lets the test act as the browser. The usual order is
// start(), one or more connections, finish(), and then a look at what m_observed recorded.
class ListenerTest : public ::testing::Test {
protected:
    void start(std::chrono::milliseconds deadline = 10s)
    {
        m_options.port = m_port;
        m_options.deadline = deadline;
        // The thread reads m_options and m_hooks through this object, so a test changes them
        // before calling start(). Waiting for the "listening on" line then keeps clients from
        // connecting too early.
        m_running = std::async(std::launch::async, [this] { return mirvak::run_oauth_callback_listener(m_options, m_hooks); });
        ASSERT_TRUE(m_observed.wait_for_log("listening on")) << "the listener never bound";
    }

    // An empty result means that the listener was still running when the wait ended. A successful
    // call takes the value out of the future, so it can be made once per start().
    std::optional<ListenerOutcome> finish(std::chrono::milliseconds within = 10s)
    {
        if (m_running.wait_for(within) != std::future_status::ready)
            return std::nullopt;
        return m_running.get();
    }

    // Costs the full 300 ms when the listener is still waiting, as the tests expect it to be.
    bool still_running() { return m_running.wait_for(300ms) == std::future_status::timeout; }

    std::uint16_t m_port { free_port() };
    Observed m_observed;
    // Built from m_observed, which therefore has to be declared before it.
    ListenerHooks m_hooks { m_observed.hooks() };
    ListenerOptions m_options;
    // Declared last and so destroyed first. The destructor of a future from std::async waits for
    // its thread, which means that the options, hooks and records above still exist while the
    // listener uses them, even after a failed assertion.
    std::future<ListenerOutcome> m_running;
};

TEST_F(ListenerTest, RedirectWithCodeIsAnsweredHandedOnAndEndsTheListener)
{
    start();
    std::string request = "GET /auth-callback?code=k3y9q&scope=chat%3Aread+moderator%3Aread%3Achatters&state=s7 HTTP/1.1\r\n"
                          "Host: localhost:1420\r\nAccept: text/html\r\n\r\n";

    EXPECT_EQ(round_trip(m_port, request), confirmation_response);
    EXPECT_EQ(finish(), ListenerOutcome::Captured);

    // The event goes out before the windows are asked to close.
    EXPECT_EQ(m_observed.requests_copy(),
        (std::vector<std::string> {
            "event oauth-callback: code=k3y9q&scope=chat%3Aread+moderator%3Aread%3Achatters&state=s7",
            "close twitch-auth",
        }));
    // The log is compared line by line and in order. The five characters of "k3y9q" appear as five
    // asterisks, while scope and state stay readable.
    EXPECT_EQ(m_observed.log_copy(),
        (std::vector<std::string> {
            listening_line(m_port),
            "[oauth-callback] request line: \"GET /auth-callback?code=*****&scope=chat%3Aread+moderator%3Aread%3Achatters&state=s7 HTTP/1.1\"",
            "[oauth-callback] captured redirect query, closing auth window",
        }));
    EXPECT_TRUE(port_is_free(m_port));

    // The next authorization attempt can listen again at once, although the connection just
    // closed still lingers in the kernel.
    Observed next;
    ListenerOptions again = m_options;
    again.deadline = 200ms;
    // Called on the test's own thread, so it returns after the 200 ms deadline. TimedOut, and not
    // BindFailed, is the proof that the port could be bound again.
    EXPECT_EQ(mirvak::run_oauth_callback_listener(again, next.hooks()), ListenerOutcome::TimedOut);
    EXPECT_TRUE(next.requests_copy().empty());
}

// The payload is what follows "event oauth-callback: " in the record, that is, the query without
// its "?".
struct CapturedCase {
    const char* name;
    std::string request;
    std::string payload;
};

// ListenerTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface and not through TestWithParam, which would bring in a second Test base.
class ListenerCapturesTest : public ListenerTest, public ::testing::WithParamInterface<CapturedCase> { };

TEST_P(ListenerCapturesTest, HandsOnTheQueryAsReceived)
{
    start();
    EXPECT_EQ(round_trip(m_port, GetParam().request), confirmation_response);
    ASSERT_EQ(finish(), ListenerOutcome::Captured);
    EXPECT_EQ(m_observed.requests_copy(),
        (std::vector<std::string> { "event oauth-callback: " + GetParam().payload, "close twitch-auth" }));
}

// In the last row the literal is split after \xFF because a hex escape runs on through any hex
// digit and would swallow the "b". The single bad byte comes out as the three bytes of U+FFFD.
// Method and path are not looked at, as the POST row shows.
INSTANTIATE_TEST_SUITE_P(Requests, ListenerCapturesTest,
    ::testing::Values(
        // A plain substring test: a parameter that merely ends in "code" counts.
        CapturedCase { "barcode", "GET /auth-callback?barcode=1 HTTP/1.1\r\n\r\n", "barcode=1" },
        CapturedCase { "code_with_error", "GET /auth-callback?error=access_denied&code=x HTTP/1.1\r\n\r\n", "error=access_denied&code=x" },
        CapturedCase { "any_method_and_path", "POST /elsewhere?code=x HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "code=x" },
        // Only the first "?" starts the query; later ones belong to it.
        CapturedCase { "second_question_mark", "GET /cb?code=a?b HTTP/1.1\r\n\r\n", "code=a?b" },
        CapturedCase { "tabs_and_runs_of_spaces", "GET \t  /cb?code=t  HTTP/1.1\r\n\r\n", "code=t" },
        CapturedCase { "line_feed_without_carriage_return", "GET /cb?code=n HTTP/1.1\nHost: x\n\n", "code=n" },
        CapturedCase { "invalid_utf8_replaced", "GET /cb?code=a\xFF"
                                                "b HTTP/1.1\r\n\r\n",
            "code=a\xEF\xBF\xBD"
            "b" }),
    [](const auto& info) { return std::string(info.param.name); });

struct IgnoredCase {
    const char* name;
    std::string request;    // sent, then the sending side is shut
    std::string logged;     // the request-line log line
};

class ListenerIgnoresTest : public ListenerTest, public ::testing::WithParamInterface<IgnoredCase> { };

// Sends a request without a code, checks that the listener goes on, then completes a proper
// redirect on a second connection to show that it still works.
TEST_P(ListenerIgnoresTest, AnswersAndKeepsWaitingForTheRedirect)
{
    start();
    {
        Fd client = connect_to(m_port);
        // The shutdown that follows marks the end of the input, which the row that sends nothing
        // needs: without it the listener could not tell an empty request from a slow one.
        send_text(client, GetParam().request);
        ::shutdown(client.get(), SHUT_WR);
        // An ignored connection gets the same confirmation page as a real redirect, so the page
        // seen by the client says nothing about the outcome.
        EXPECT_EQ(read_until_closed(client), confirmation_response);
    }
    // Waited for before the next checks, because the reply may arrive before the listener has
    // finished with this connection.
    ASSERT_TRUE(m_observed.wait_for_log("ignoring connection without code param"));
    EXPECT_TRUE(still_running());
    EXPECT_TRUE(m_observed.requests_copy().empty());

    EXPECT_EQ(round_trip(m_port, "GET /auth-callback?code=c HTTP/1.1\r\n\r\n"), confirmation_response);
    ASSERT_EQ(finish(), ListenerOutcome::Captured);
    EXPECT_EQ(m_observed.requests_copy(), (std::vector<std::string> { "event oauth-callback: code=c", "close twitch-auth" }));
    // Entry 0 is the "listening on" line, so entry 1 is the request line of the ignored
    // connection.
    EXPECT_EQ(m_observed.log_copy().at(1), GetParam().logged);
}

// An empty request is logged as the bare word None, without quotes. In the control-character row
// the escape byte becomes the four characters \x1b and the quote gets a backslash, so the logged
// line remains one printable line.
INSTANTIATE_TEST_SUITE_P(Requests, ListenerIgnoresTest,
    ::testing::Values(
        IgnoredCase { "favicon", "GET /favicon.ico HTTP/1.1\r\nHost: localhost:1420\r\n\r\n",
            "[oauth-callback] request line: \"GET /favicon.ico HTTP/1.1\"" },
        // "error" only as part of another name, or in the path, is no refused sign-in.
        IgnoredCase { "error_in_another_name", "GET /auth-callback?myerror=x&error_hint=y HTTP/1.1\r\n\r\n",
            "[oauth-callback] request line: \"GET /auth-callback?myerror=x&error_hint=y HTTP/1.1\"" },
        IgnoredCase { "code_in_path_not_query", "GET /code=1 HTTP/1.1\r\n\r\n", "[oauth-callback] request line: \"GET /code=1 HTTP/1.1\"" },
        IgnoredCase { "no_target", "GET\r\n\r\n", "[oauth-callback] request line: \"GET\"" },
        IgnoredCase { "nothing_sent", "", "[oauth-callback] request line: None" },
        // A forged line end or terminal escape must not reach the log as such.
        IgnoredCase { "control_characters", "GET /x\x1B[2J\"q HTTP/1.1\r\n\r\n",
            "[oauth-callback] request line: \"GET /x\\x1b[2J\\\"q HTTP/1.1\"" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListenerTest, SeesARequestLineThatArrivesInTwoSegments)
{
    start();
    Fd client = connect_to(m_port);
    send_text(client, "GET /auth-callback?code=ab");
    // The pause gives the listener time to read the first piece by itself. Acting on that piece
    // would hand on "code=ab", whereas the event must say "code=abc".
    std::this_thread::sleep_for(200ms);
    send_text(client, "c&state=s HTTP/1.1\r\nHost: localhost\r\n\r\n");

    EXPECT_EQ(read_until_closed(client), confirmation_response);
    ASSERT_EQ(finish(), ListenerOutcome::Captured);
    EXPECT_EQ(m_observed.requests_copy().at(0), "event oauth-callback: code=abc&state=s");
}

TEST_F(ListenerTest, WaitsForAConnectionThatSendsOnlyAfterItOpened)
{
    start();
    Fd client = connect_to(m_port);
    // Long enough for the connection to be accepted while it has sent nothing; it must not be
    // dropped or judged as an empty request.
    std::this_thread::sleep_for(300ms);
    send_text(client, "GET /auth-callback?code=late HTTP/1.1\r\n\r\n");

    EXPECT_EQ(read_until_closed(client), confirmation_response);
    ASSERT_EQ(finish(), ListenerOutcome::Captured);
    EXPECT_EQ(m_observed.requests_copy().at(0), "event oauth-callback: code=late");
}

TEST_F(ListenerTest, JudgesALargeRequestOnItsFirst4096Bytes)
{
    start();
    // "code=" only after byte 4096: not seen.
    std::string beyond = "GET /auth-callback?state=" + std::string(5000, 's') + "&code=late HTTP/1.1\r\n\r\n";
    EXPECT_EQ(round_trip(m_port, beyond), confirmation_response);
    ASSERT_TRUE(m_observed.wait_for_log("ignoring connection without code param"));
    EXPECT_TRUE(still_running());

    // "code=" early in a line that runs past the buffer: the query is cut at byte 4096.
    std::string within = "GET /cb?code=early&pad=" + std::string(6000, 'p') + " HTTP/1.1\r\n\r\n";
    EXPECT_EQ(round_trip(m_port, within), confirmation_response);
    ASSERT_EQ(finish(), ListenerOutcome::Captured);
    // "GET /cb?" takes 8 bytes, so the query starts at offset 8 and 4096 - 8 = 4088 bytes of it
    // fit: "code=early&pad=" and then padding up to the cut.
    EXPECT_EQ(m_observed.requests_copy().at(0), "event oauth-callback: " + within.substr(8, 4096 - 8));
}

TEST_F(ListenerTest, DeadlineEndsTheListenerWithoutAnEvent)
{
    // Taken before start(), so the measured time includes starting up and can't come out shorter
    // than the deadline itself.
    auto started = std::chrono::steady_clock::now();
    start(600ms);

    ASSERT_EQ(finish(), ListenerOutcome::TimedOut);
    auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GE(elapsed, 600ms);
    EXPECT_LT(elapsed, 600ms + 1s);    // with room for a busy machine
    EXPECT_EQ(m_observed.log_copy().back(), "[oauth-callback] listener timed out waiting for redirect");
    EXPECT_TRUE(m_observed.requests_copy().empty());
    EXPECT_TRUE(port_is_free(m_port));
}

TEST_F(ListenerTest, SecondListenerOnATakenPortReportsTheErrorAtOnce)
{
    start();
    Observed second;
    // Copied from the running listener, and so with the same port and the same 10 second deadline.
    // Returning within one second shows that a failed bind does not wait for that deadline.
    ListenerOptions options = m_options;
    auto started = std::chrono::steady_clock::now();

    EXPECT_EQ(mirvak::run_oauth_callback_listener(options, second.hooks()), ListenerOutcome::BindFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    // The pages hear of the error, but no request to close the sign-in window goes out.
    EXPECT_EQ(second.requests_copy(),
        (std::vector<std::string> { "event oauth-callback-error: Could not start local callback listener: Address already in use" }));
    EXPECT_EQ(second.log_copy(), (std::vector<std::string> { "[oauth-callback] bind failed: Address already in use" }));

    // The first one is unaffected and still catches the redirect.
    EXPECT_EQ(round_trip(m_port, "GET /auth-callback?code=first HTTP/1.1\r\n\r\n"), confirmation_response);
    EXPECT_EQ(finish(), ListenerOutcome::Captured);
}

// A sign-in window closed early leaves its listener serving until its deadline; the next sign-in
// must still complete through it rather than fail to bind.
TEST(SpawnedListener, ANewSignInWhileOneServesUsesTheRunningListenerThenTheNextStartsAfresh)
{
    const std::uint16_t port = free_port();
    Observed first;
    Observed second;
    ListenerOptions options;
    options.port = port;
    options.deadline = 10s;

    // The result tells the two cases apart: true when a listener was started, false when one was
    // already serving on the port.
    EXPECT_TRUE(mirvak::spawn_oauth_callback_listener(options, first.hooks()));
    ASSERT_TRUE(first.wait_for_log("listening on 127.0.0.1"));
    EXPECT_FALSE(mirvak::spawn_oauth_callback_listener(options, second.hooks()));
    // The joining caller's hooks hear nothing, not even an error; the redirect below is reported
    // through the first caller's hooks.
    EXPECT_EQ(second.requests_copy(), std::vector<std::string> {});

    EXPECT_EQ(round_trip(port, "GET /auth-callback?code=again&state=s2 HTTP/1.1\r\n\r\n"), confirmation_response);
    ASSERT_TRUE(first.wait_for_log("captured redirect query"));
    EXPECT_EQ(first.requests_copy(), (std::vector<std::string> { "event oauth-callback: code=again&state=s2", "close twitch-auth" }));

    // Once that listener has closed the port, a new sign-in gets a listener of its own.
    Observed third;
    const auto until = std::chrono::steady_clock::now() + 5s;
    bool spawned = false;
    // The log line seen above may be written before the port is given up, and until then spawning
    // still reports a running listener. So it is tried again every 20 ms for at most 5 seconds.
    while (!(spawned = mirvak::spawn_oauth_callback_listener(options, third.hooks())) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(spawned);
    ASSERT_TRUE(third.wait_for_log("listening on 127.0.0.1"));
    // Ends the new listener by the refusal path, which shows that it judges requests for itself
    // and reports through the third set of hooks.
    EXPECT_EQ(round_trip(port, "GET /auth-callback?error=access_denied HTTP/1.1\r\n\r\n").find("did not complete") != std::string::npos, true);
    ASSERT_TRUE(third.wait_for_log("sign-in did not complete"));
}

// The joining sign-in gets the whole wait: the running listener does not end at its own deadline.
TEST(SpawnedListener, ASignInThatJoinsARunningListenerMovesItsDeadline)
{
    const std::uint16_t port = free_port();
    Observed first;
    ListenerOptions options;
    options.port = port;
    // The times are chosen to tell the deadlines apart: the first ends 800 ms after the start, the
    // second sign-in joins at 500 ms and extends the wait to about 1300 ms, and the redirect comes
    // at 1000 ms, between the two.
    options.deadline = 800ms;
    const auto started = std::chrono::steady_clock::now();

    ASSERT_TRUE(mirvak::spawn_oauth_callback_listener(options, first.hooks()));
    ASSERT_TRUE(first.wait_for_log("listening on 127.0.0.1"));
    // Measured from the common start and not from the previous step, so delays in starting up
    // don't add to the schedule.
    std::this_thread::sleep_until(started + 500ms);
    Observed joining;
    EXPECT_FALSE(mirvak::spawn_oauth_callback_listener(options, joining.hooks()));

    // Past the first listener's own deadline, within the joining sign-in's.
    std::this_thread::sleep_until(started + 1000ms);
    EXPECT_EQ(round_trip(port, "GET /auth-callback?code=late HTTP/1.1\r\n\r\n"), confirmation_response);
    ASSERT_TRUE(first.wait_for_log("captured redirect query"));
    EXPECT_EQ(first.requests_copy().front(), "event oauth-callback: code=late");
}

TEST_F(ListenerTest, WritesItsLinesToStandardErrorWithTheCodeMasked)
{
    // Without a log hook the listener writes its lines to standard error, which is what this test
    // captures.
    m_hooks.log_line = nullptr;
    ::testing::internal::CaptureStderr();
    m_options.port = m_port;
    m_options.deadline = 10s;
    // start() can't be used here, since it waits for a line in m_observed and no line reaches it
    // without the hook.
    auto running = std::async(std::launch::async, [this] { return mirvak::run_oauth_callback_listener(m_options, m_hooks); });

    // Standard error is captured, so find out that the listener is up by connecting.
    std::optional<std::string> answer;
    // Up to 100 tries with pauses of 50 ms give the listener about 5 seconds to come up. A refused
    // connection just means that it is not bound yet, and each try uses a fresh socket.
    for (int attempt = 0; attempt < 100 && !answer; ++attempt) {
        Fd client(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in address = loopback(m_port);
        if (::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::this_thread::sleep_for(50ms);
            continue;
        }
        send_text(client, "GET /auth-callback?state=s&code=s3cr3t-c0de HTTP/1.1\r\n\r\n");
        answer = read_until_closed(client);
    }
    bool finished = running.wait_for(10s) == std::future_status::ready;
    // Fetched before the assertions, because this call also ends the capture; an ASSERT that
    // returned earlier would leave standard error redirected for the tests that follow.
    std::string written = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(finished);
    EXPECT_EQ(answer, std::string(confirmation_response));
    // The code has 11 characters and shows as 11 asterisks, although it is the second parameter
    // here.
    EXPECT_NE(written.find("[oauth-callback] request line: \"GET /auth-callback?state=s&code=*********** HTTP/1.1\"\n"), std::string::npos) << written;
    EXPECT_NE(written.find("[oauth-callback] captured redirect query, closing auth window\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("s3cr3t"), std::string::npos) << written;
}

// "localhost" may resolve to either loopback address; whichever the browser picks, our
// listener answers, and no other program can hold the other one.
TEST_F(ListenerTest, AnswersTheRedirectOnIPv6LoopbackToo)
{
    if (!ipv6_loopback_exists())
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    start();
    EXPECT_EQ(round_trip(m_port, "GET /auth-callback?code=six HTTP/1.1\r\n\r\n", Family::IPv6), confirmation_response);
    ASSERT_EQ(finish(), ListenerOutcome::Captured);
    EXPECT_EQ(m_observed.requests_copy().at(0), "event oauth-callback: code=six");
}

TEST_F(ListenerTest, APortTakenOnIPv6LoopbackIsABindFailure)
{
    if (!ipv6_loopback_exists())
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    Fd squatter(::socket(AF_INET6, SOCK_STREAM, 0));
    int enable = 1;
    ::setsockopt(squatter.get(), IPPROTO_IPV6, IPV6_V6ONLY, &enable, sizeof enable);
    sockaddr_in6 address {};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(m_port);
    address.sin6_addr = in6addr_loopback;
    ASSERT_EQ(::bind(squatter.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(squatter.get(), 4), 0);

    m_options.port = m_port;
    // Called directly, as a failed bind returns at once and there is no listener to connect to.
    EXPECT_EQ(mirvak::run_oauth_callback_listener(m_options, m_hooks), ListenerOutcome::BindFailed);
    EXPECT_EQ(m_observed.requests_copy(),
        (std::vector<std::string> { "event oauth-callback-error: Could not start local callback listener: Address already in use" }));
    // The listener needs both addresses or neither; a leftover IPv4 socket would block the next
    // attempt on this port.
    EXPECT_TRUE(listen_on(m_port).has_value()) << "the IPv4 half must not stay bound";
}

class ListenerUnderIdleConnections : public ListenerTest, public ::testing::WithParamInterface<Family> { };

TEST_P(ListenerUnderIdleConnections, StillAnswersTheRedirectWithinASecond)
{
    if (GetParam() == Family::IPv6 && !ipv6_loopback_exists())
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    // Set before start(), and well above the one second limit below: serving connections strictly
    // one after another would spend up to 5 seconds on a single idle one and fail the test.
    m_options.read_wait = 5s;    // idle connections are held the whole time the redirect is served
    start();
    // Idle on both loopbacks, as an attacker would hold them.
    const bool both = ipv6_loopback_exists();
    // Holds the connections open until the test ends; dropping an Fd would close its socket and
    // free the listener from it.
    std::vector<Fd> idle;
    for (int i = 0; i < 20; ++i)
        idle.push_back(connect_to(m_port, both && i % 2 == 1 ? Family::IPv6 : Family::IPv4));
    // Gives the listener time to accept the idle connections, so that the redirect really comes
    // after them.
    std::this_thread::sleep_for(100ms);

    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(round_trip(m_port, "GET /auth-callback?code=busy HTTP/1.1\r\n\r\n", GetParam()), confirmation_response);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
    ASSERT_EQ(finish(), ListenerOutcome::Captured);
    EXPECT_EQ(m_observed.requests_copy().at(0), "event oauth-callback: code=busy");
}

INSTANTIATE_TEST_SUITE_P(Loopbacks, ListenerUnderIdleConnections, ::testing::Values(Family::IPv4, Family::IPv6),
    [](const auto& info) { return info.param == Family::IPv4 ? std::string("IPv4") : std::string("IPv6"); });

// The event text is what follows "event oauth-callback-error: " in the record.
struct RefusedCase {
    const char* name;
    std::string request;
    std::string event;
};

class ListenerRefusalTest : public ListenerTest, public ::testing::WithParamInterface<RefusedCase> { };

// A sign-in the user cancelled or Twitch refused: the window says so, the pages hear it, and the
// port is free again for the next attempt.
TEST_P(ListenerRefusalTest, SaysTheSignInDidNotCompleteTellsThePagesAndEnds)
{
    start();
    const std::string answer = round_trip(m_port, GetParam().request);
    // The length header and the body are checked separately, so the status line and the other
    // headers may change without breaking this test.
    EXPECT_NE(answer.find("Content-Length: " + std::to_string(refusal_body.size()) + "\r\n"), std::string::npos) << answer;
    EXPECT_TRUE(answer.ends_with(refusal_body)) << answer;
    ASSERT_EQ(finish(), ListenerOutcome::Refused);
    // The list has a single entry, so a refusal sends no request to close the window, which stays
    // open to show its message.
    EXPECT_EQ(m_observed.requests_copy(), (std::vector<std::string> { "event oauth-callback-error: " + GetParam().event }));
    EXPECT_TRUE(port_is_free(m_port));
}

// The text comes from error_description if there is one, then from error, and from a fixed
// sentence when error is empty. In the controls row %0A, the line separator U+2028 (%E2%80%A8) and
// %1B each become one space, which gives "a b c " with a space at the end.
INSTANTIATE_TEST_SUITE_P(Redirects, ListenerRefusalTest,
    ::testing::Values(
        RefusedCase { "with_description",
            "GET /auth-callback?error=access_denied&error_description=The+user+denied+you+access&state=s HTTP/1.1\r\n\r\n",
            "Twitch sign-in did not complete: The user denied you access" },
        RefusedCase { "error_only", "GET /auth-callback?state=s&error=access_denied HTTP/1.1\r\n\r\n",
            "Twitch sign-in did not complete: access_denied" },
        // Twitch's text is shown to the user: no line breaks or controls ride along.
        RefusedCase { "controls_in_description", "GET /cb?error=x&error_description=a%0Ab%E2%80%A8c%1B HTTP/1.1\r\n\r\n",
            "Twitch sign-in did not complete: a b c " },
        RefusedCase { "empty_error", "GET /cb?error= HTTP/1.1\r\n\r\n", "Twitch sign-in did not complete: Twitch did not grant access" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListenerLogEscaping, WritesEveryControlAndSeparatorAsAnEscape)
{
    struct Case {
        std::string_view text;
        std::string_view logged;
    };
    for (auto [text, logged] : {
             Case { "plain /path?x=1 \xC3\xA9", "\"plain /path?x=1 \xC3\xA9\"" },
             Case { "quote\" back\\", "\"quote\\\" back\\\\\"" },
             Case { "a\r\nb\tc\x1B\x7F", "\"a\\r\\nb\\tc\\x1b\\x7f\"" },
             Case { "nel\xC2\x85 c1\xC2\x9B", "\"nel\\u0085 c1\\u009b\"" },
             Case { "ls\xE2\x80\xA8ps\xE2\x80\xA9", "\"ls\\u2028ps\\u2029\"" },
             Case { "rlo\xE2\x80\xAEisolate\xE2\x81\xA6", "\"rlo\\u202eisolate\\u2066\"" },
             // A broken sequence shows as U+FFFD; its bytes never reach the log.
             Case { "bad\xFF\xE2\x80 end", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD end\"" },
         })
        EXPECT_EQ(mirvak::escape_for_log(text), logged) << text;
}

TEST(ListenerLogMasking, HidesEveryCodeValueAndNothingElse)
{
    struct Case {
        std::string_view line;
        std::string_view masked;
    };
    // A value runs up to "&", "#" or a space and gets one asterisk per character, not per byte:
    // \xC3\xA9z is three bytes but two asterisks. The last row stays as it is, because there
    // "code" is the end of another name or part of a value.
    for (auto [line, masked] : {
             Case { "GET /cb?code=abc&state=s HTTP/1.1", "GET /cb?code=***&state=s HTTP/1.1" },
             Case { "GET /cb?code=abc#frag HTTP/1.1", "GET /cb?code=***#frag HTTP/1.1" },
             Case { "GET /cb?code=a&x=1&code=bb HTTP/1.1", "GET /cb?code=*&x=1&code=** HTTP/1.1" },
             Case { "GET /cb?code=\xC3\xA9z HTTP/1.1", "GET /cb?code=** HTTP/1.1" },
             Case { "GET /cb?barcode=12&state=code= HTTP/1.1", "GET /cb?barcode=12&state=code= HTTP/1.1" },
         })
        EXPECT_EQ(mirvak::mask_code_parameters(line), masked) << line;
}

TEST(Utf8CodePoints, DecodesEachSequenceAndStepsOverBrokenOnesLikeTheLossyDecoder)
{
    struct Case {
        std::string_view bytes;
        std::vector<char32_t> code_points;
    };
    // The second row has seven replacements: one for the lone \x80, one for the cut-short
    // \xE2\x82, two for the overlong \xC0\xAF and three for the surrogate \xED\xA0\x80.
    for (const auto& [bytes, code_points] : {
             Case { "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", { U'a', 0xE9, 0x20AC, 0x1F600 } },
             // A lone continuation byte, a sequence cut short, an overlong form and a surrogate.
             Case { "\x80x\xE2\x82y\xC0\xAF\xED\xA0\x80", { 0xFFFD, U'x', 0xFFFD, U'y', 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD } },
         }) {
        std::vector<char32_t> decoded;
        // The loop has no step of its own: next_code_point moves the position forward, and the
        // loop ends because it advances on broken bytes too.
        for (std::size_t at = 0; at < bytes.size();)
            decoded.push_back(mirvak::next_code_point(bytes, at));
        EXPECT_EQ(decoded, code_points) << bytes;
        std::size_t replacements = 0;
        for (const char32_t c : decoded)
            replacements += c == 0xFFFD ? 1 : 0;
        // Both decoders have to agree on how many replacements a broken text needs, so they are
        // counted in each result and compared.
        const std::string lossy = mirvak::decode_utf8_lossy(bytes);
        std::size_t in_lossy = 0;
        for (std::size_t at = lossy.find(mirvak::replacement_character); at != std::string::npos;
             at = lossy.find(mirvak::replacement_character, at + 1))
            ++in_lossy;
        EXPECT_EQ(replacements, in_lossy) << "the same steps as decode_utf8_lossy for " << bytes;
    }
}

TEST(Utf8LossyDecoding, ReplacesEachIllFormedSequenceOnce)
{
    struct Case {
        std::string_view bytes;
        std::string_view text;
    };
    // A broken but well-begun sequence gives one replacement, and bytes that can't begin a
    // character at all give one apiece. The last row encodes a value above U+10FFFF, the end of
    // the range, so its four bytes give four replacements.
    for (auto [bytes, text] : {
             Case { "plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" },
             Case { "a\x80z", "a\xEF\xBF\xBDz" },
             // A sequence cut short counts once, and the byte that broke it is judged anew.
             Case { "a\xE2\x82z", "a\xEF\xBF\xBDz" },
             Case { "a\xE2\x82", "a\xEF\xBF\xBD" },
             // Overlong forms and surrogates are not characters; each byte is replaced.
             Case { "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD" },
             Case { "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
             Case { "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
         }) {
        EXPECT_EQ(mirvak::decode_utf8_lossy(bytes), text);
        // Ties the two functions together: in these rows the text is valid exactly when decoding
        // leaves it unchanged.
        EXPECT_EQ(mirvak::is_valid_utf8(bytes), bytes == text);
    }
}

}
