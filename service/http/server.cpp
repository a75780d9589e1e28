#include "http/server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace mirvak::service {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t file_chunk_bytes = std::size_t { 64 } * 1024;

HttpResponse refusal(int status, std::string reason, std::string error)
{
    HttpResponse response;
    response.status = status;
    response.content_type = "application/json";
    response.body = nlohmann::json { { "ok", false }, { "reason", reason }, { "error", std::move(error) } }.dump();
    response.log_reason = std::move(reason);
    return response;
}

std::string lower(std::string_view text)
{
    std::string lowered(text);
    std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

// Closes a file descriptor when the last owner lets go of it; keeps the path for the log.
struct FileDescriptor {
    int fd { -1 };
    std::filesystem::path path;
    FileDescriptor(int descriptor, std::filesystem::path file_path)
        : fd(descriptor)
        , path(std::move(file_path))
    {
    }
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
};

class Session;

}

struct HttpServer::State : std::enable_shared_from_this<HttpServer::State> {
    State(ServerOptions server_options, RequestHandler request_handler, WorkPool& work_pool, AccessLog& access_log)
        : options(std::move(server_options))
        , handler(std::move(request_handler))
        , pool(work_pool)
        , log(access_log)
        , acceptor(io)
        , accept_retry(io)
        , drain_timer(io)
    {
    }

    void accept();
    void admit(tcp::socket socket);
    void begin_drain();
    void session_ended(Session*, const std::string& address);

    ServerOptions options;
    RequestHandler handler;
    WorkPool& pool;
    AccessLog& log;

    net::io_context io { 1 };
    tcp::acceptor acceptor;
    net::steady_timer accept_retry;
    net::steady_timer drain_timer;
    // Touched only on the server's one thread.
    std::unordered_map<std::string, std::size_t> per_address;
    std::unordered_set<Session*> sessions;
    bool draining { false };
    Clock::time_point last_refusal_note {};

    std::atomic<std::uint64_t> connections_open { 0 };
    std::atomic<std::uint64_t> connections_accepted { 0 };
    std::atomic<std::uint64_t> connections_refused { 0 };
    std::atomic<std::uint64_t> heads_timed_out { 0 };
    std::atomic<std::uint64_t> heads_too_large { 0 };
    std::atomic<std::uint64_t> busy_refusals { 0 };
    std::atomic<std::uint64_t> requests_in_flight { 0 };
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(std::shared_ptr<HttpServer::State> state, tcp::socket socket, std::string address)
        : m_state(std::move(state))
        , m_stream(std::move(socket))
        , m_idle(m_state->io)
        , m_address(std::move(address))
        , m_accepted(Clock::now())
    {
        m_state->sessions.insert(this);
    }

    ~Session() { m_state->session_ended(this, m_address); }

    void start() { wait_for_request(true); }

    // The server is draining: a connection between requests closes now; one in the middle of a
    // request finishes it and closes after the answer.
    void on_drain()
    {
        if (m_phase == Phase::Waiting)
            close();
    }

private:
    enum class Phase {
        Waiting,
        ReadingHead,
        ReadingBody,
        Answering,
        Writing,
        Closed,
    };

    // Before each request: wait until the client sends something, at most the head deadline on
    // a new connection and the keep-alive idle time on a used one. Reading the head starts at
    // the first byte, with a deadline of its own for the whole head.
    void wait_for_request(bool first)
    {
        if (m_buffer.size() > 0) {
            read_head();
            return;
        }
        if (m_state->draining && !first) {
            close();
            return;
        }
        m_phase = Phase::Waiting;
        m_idle.expires_after(first ? m_state->options.head_deadline : m_state->options.keep_alive_idle);
        m_idle.async_wait([self = shared_from_this()](beast::error_code error) {
            if (!error && self->m_phase == Phase::Waiting)
                self->close();
        });
        m_stream.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code error) {
            if (self->m_phase != Phase::Waiting)
                return;
            self->m_idle.cancel();
            if (error || self->m_state->draining) {
                self->close();
                return;
            }
            self->read_head();
        });
    }

    void read_head()
    {
        m_phase = Phase::ReadingHead;
        m_started = Clock::now();
        m_counted = false;
        m_method.clear();
        m_path.clear();
        auto& parser = m_parser.emplace();
        parser.header_limit(static_cast<std::uint32_t>(m_state->options.max_head_bytes));
        // The route's own limit is applied once the head names the route; until then a large
        // announced length must not fail the head itself.
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        // A new connection's first head is due within the deadline from the connection itself,
        // however long it took to send its first byte; later heads from their first byte.
        if (m_answered == 0)
            m_stream.expires_at(m_accepted + m_state->options.head_deadline);
        else
            m_stream.expires_after(m_state->options.head_deadline);
        http::async_read_header(m_stream, m_buffer, parser,
            [self = shared_from_this()](beast::error_code error, std::size_t) { self->on_head(error); });
    }

    void on_head(beast::error_code error)
    {
        if (error == beast::error::timeout) {
            ++m_state->heads_timed_out;
            close();
            return;
        }
        if (error == http::error::header_limit) {
            ++m_state->heads_too_large;
            answer_and_close(refusal(431, "request_head_too_large", "The request head is too large."));
            return;
        }
        if (error == http::error::body_limit) {
            answer_and_close(refusal(413, "payload_too_large", "The request body is too large."));
            return;
        }
        if (error == http::error::end_of_stream || error == net::error::connection_reset || error == net::error::eof) {
            close();
            return;
        }
        if (error) {
            answer_and_close(refusal(400, "bad_request", "The request could not be read."));
            return;
        }

        auto& parser = current_parser();
        const auto& head = parser.get();
        m_method = std::string(head.method_string());
        m_keep_alive = head.keep_alive();
        m_version = head.version() == 10 ? 10 : 11;
        auto target = split_target(std::string_view(head.target().data(), head.target().size()));
        if (target)
            m_path = target->path;
        if (static_cast<std::size_t>(std::distance(head.begin(), head.end())) > m_state->options.max_header_lines) {
            ++m_state->heads_too_large;
            answer_and_close(refusal(431, "too_many_headers", "The request carries too many header lines."));
            return;
        }
        if (!target) {
            answer_and_close(refusal(400, "bad_request", "The request target could not be read."));
            return;
        }
        m_target = std::move(*target);

        const auto limit = m_state->handler.body_limit(m_method, m_target.path);
        if (const auto length = parser.content_length(); length && *length > limit) {
            answer_and_close(refusal(413, "payload_too_large", "The request body is too large."));
            return;
        }
        parser.body_limit(limit);
        if (parser.is_done()) {
            dispatch();
            return;
        }
        // A client that asks first (curl does for larger bodies) is told to go on.
        const auto expect = head.find(http::field::expect);
        if (expect != head.end() && beast::iequals(expect->value(), "100-continue")) {
            static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
            m_stream.expires_after(m_state->options.write_deadline);
            net::async_write(m_stream, net::buffer(go_on.data(), go_on.size()),
                [self = shared_from_this()](beast::error_code write_error, std::size_t) {
                    if (write_error)
                        return self->close();
                    self->read_body();
                });
            return;
        }
        read_body();
    }

    // The parser of the request in hand. read_head makes one for each request and dispatch lets
    // go of it, so every step in between finds it; the order of the callbacks guarantees that,
    // which no flow analysis can see.
    http::request_parser<http::string_body>& current_parser()
    {
        return *m_parser;    // NOLINT(bugprone-unchecked-optional-access): engaged from read_head to dispatch, see above
    }

    void read_body()
    {
        m_phase = Phase::ReadingBody;
        m_stream.expires_after(m_state->options.body_deadline);
        http::async_read(m_stream, m_buffer, current_parser(), [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error == http::error::body_limit)
                return self->answer_and_close(refusal(413, "payload_too_large", "The request body is too large."));
            if (error)
                return self->close();
            self->dispatch();
        });
    }

    void dispatch()
    {
        m_phase = Phase::Answering;
        m_stream.expires_never();
        auto& message = current_parser().get();
        HttpRequest request;
        request.method = m_method;
        request.path = m_target.path;
        request.query = std::move(m_target.query);
        for (const auto& field : message)
            request.headers.emplace_back(lower(std::string_view(field.name_string().data(), field.name_string().size())),
                std::string(field.value()));
        request.body = std::move(message.body());
        request.remote_address = m_address;
        m_parser.reset();

        m_counted = true;
        ++m_state->requests_in_flight;
        // The job hands its reference to the connection back with the answer: the connection is
        // then only ever let go of, and so ended, on the server's own thread.
        auto job = [self = shared_from_this(), request = std::move(request)]() mutable {
            HttpResponse response;
            try {
                response = self->m_state->handler.answer(request);
            } catch (const std::exception& failure) {
                self->m_state->log.note("request_failed", failure.what());
                response = refusal(500, "internal_error", "The service failed to answer this request.");
            }
            auto& io = self->m_state->io;
            net::post(io, [self = std::move(self), response = std::move(response)]() mutable { self->respond(std::move(response)); });
        };
        if (!m_state->pool.try_submit(std::move(job))) {
            ++m_state->busy_refusals;
            auto busy = refusal(503, "busy", "The service is busy; try again in a moment.");
            busy.headers.emplace_back("Retry-After", "1");
            respond(std::move(busy));
        }
    }

    // A refusal before the request was read whole: the client may still be sending, and a close
    // with unread bytes would reset the connection and lose the answer, so the rest is read and
    // dropped for a moment first.
    void answer_and_close(HttpResponse response)
    {
        m_keep_alive = false;
        m_linger = true;
        respond(std::move(response));
    }

    void respond(HttpResponse response)
    {
        if (m_phase == Phase::Closed)
            return finish(response, 0, true);
        m_phase = Phase::Writing;
        const bool close_after = !m_keep_alive || m_state->draining;
        const bool head_only = m_method == "HEAD";
        if (response.file) {
            const auto range = *response.file;
            return write_file(range, std::move(response), close_after, head_only);
        }

        auto message = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(response.status), m_version);
        for (const auto& [name, value] : response.headers)
            message->set(name, value);
        if (!response.content_type.empty())
            message->set(http::field::content_type, response.content_type);
        message->keep_alive(!close_after);
        const auto body_bytes = head_only ? 0 : response.body.size();
        if (head_only) {
            message->content_length(response.body.size());
        } else {
            message->body() = std::move(response.body);
            message->prepare_payload();
        }
        response.body.clear();
        m_stream.expires_after(m_state->options.write_deadline);
        http::async_write(m_stream, *message,
            [self = shared_from_this(), message, response = std::move(response), close_after, body_bytes](
                beast::error_code error, std::size_t) { self->finish(response, error ? 0 : body_bytes, close_after || error); });
    }

    void write_file(const FileRange& range, HttpResponse response, bool close_after, bool head_only)
    {
        auto file = std::make_shared<FileDescriptor>(::open(range.path.c_str(), O_RDONLY | O_CLOEXEC), range.path);
        if (file->fd < 0 || ::lseek(file->fd, static_cast<off_t>(range.offset), SEEK_SET) < 0)
            return respond(refusal(404, "not_found", "No such file."));

        auto header = std::make_shared<http::response<http::empty_body>>(static_cast<http::status>(response.status), m_version);
        for (const auto& [name, value] : response.headers)
            header->set(name, value);
        header->set(http::field::content_type, response.content_type.empty() ? "application/octet-stream" : response.content_type);
        header->content_length(range.length);
        header->keep_alive(!close_after);
        auto serializer = std::make_shared<http::response_serializer<http::empty_body>>(*header);
        m_stream.expires_after(m_state->options.write_deadline);
        const auto remaining = head_only ? 0 : range.length;
        http::async_write_header(m_stream, *serializer,
            [self = shared_from_this(), header, serializer, file, response = std::move(response), close_after, remaining](
                beast::error_code error, std::size_t) mutable {
                if (error)
                    return self->finish(response, 0, true);
                self->send_file_chunk(std::move(file), std::move(response), close_after, remaining, 0);
            });
    }

    // The file goes out in pieces read as they are sent, so a download of any size holds one
    // piece of memory, and a slow downloader is closed only when a piece does not go out in time.
    void send_file_chunk(std::shared_ptr<FileDescriptor> file, HttpResponse response, bool close_after, std::uint64_t remaining,
        std::uint64_t sent)
    {
        if (remaining == 0)
            return finish(response, sent, close_after);
        m_file_buffer.resize(file_chunk_bytes);
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, file_chunk_bytes));
        const auto got = ::read(file->fd, m_file_buffer.data(), wanted);
        if (got <= 0) {
            // The file shrank under us: the length promised can no longer be kept.
            m_state->log.note("release_read_failed", file->path.string());
            return finish(response, sent, true);
        }
        const auto count = static_cast<std::size_t>(got);
        m_stream.expires_after(m_state->options.write_deadline);
        net::async_write(m_stream, net::buffer(m_file_buffer.data(), count),
            [self = shared_from_this(), file = std::move(file), response = std::move(response), close_after, remaining, sent, count](
                beast::error_code error, std::size_t) mutable {
                if (error)
                    return self->finish(response, sent, true);
                self->send_file_chunk(std::move(file), std::move(response), close_after, remaining - count, sent + count);
            });
    }

    void finish(const HttpResponse& response, std::uint64_t bytes, bool close_after)
    {
        ++m_answered;
        const auto duration = Clock::now() - m_started;
        if (m_counted) {
            --m_state->requests_in_flight;
            m_counted = false;
        }
        m_state->log.record(AccessRecord {
            .address = m_address,
            .method = m_method,
            .path = m_path,
            .status = response.status,
            .duration_ms = std::chrono::duration<double, std::milli>(duration).count(),
            .bytes = bytes,
            .reason = response.log_reason,
        });
        if (m_state->handler.answered)
            m_state->handler.answered(m_method, m_path, response, duration);
        if (m_linger && m_phase != Phase::Closed) {
            linger();
            return;
        }
        if (close_after || m_phase == Phase::Closed) {
            close();
            return;
        }
        wait_for_request(false);
    }

    // After a refusal: stop sending, read and drop what the client still sends, at most for a
    // few seconds and a few hundred kilobytes, then close.
    void linger()
    {
        m_phase = Phase::Writing;
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);    // NOLINT(bugprone-unused-return-value): a peer already gone fails this and then the read below, which closes
        m_stream.expires_after(std::chrono::seconds(2));
        m_file_buffer.resize(file_chunk_bytes);
        drain_input(0);
    }

    void drain_input(std::size_t dropped)
    {
        constexpr std::size_t most_dropped = std::size_t { 512 } * 1024;
        if (dropped > most_dropped)
            return close();
        m_stream.async_read_some(net::buffer(m_file_buffer.data(), m_file_buffer.size()),
            [self = shared_from_this(), dropped](beast::error_code error, std::size_t count) {
                if (error)
                    return self->close();
                self->drain_input(dropped + count);
            });
    }

    void close()
    {
        if (m_phase == Phase::Closed)
            return;
        m_phase = Phase::Closed;
        m_idle.cancel();
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);    // NOLINT(bugprone-unused-return-value): the connection closes whether or not this succeeds
        m_stream.close();
    }

    std::shared_ptr<HttpServer::State> m_state;
    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    net::steady_timer m_idle;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::string m_address;
    Clock::time_point m_accepted;
    std::uint64_t m_answered { 0 };
    Phase m_phase { Phase::Waiting };
    bool m_keep_alive { true };
    bool m_linger { false };
    unsigned m_version { 11 };
    bool m_counted { false };
    Clock::time_point m_started { Clock::now() };
    std::string m_method;
    std::string m_path;
    SplitTarget m_target;
    std::vector<char> m_file_buffer;
};

}

void HttpServer::State::accept()
{
    acceptor.async_accept([self = shared_from_this()](beast::error_code error, tcp::socket socket) {
        if (error == net::error::operation_aborted || self->draining)
            return;
        if (error) {
            // Out of descriptors, most likely: wait a moment for connections to end.
            self->accept_retry.expires_after(std::chrono::milliseconds(50));
            self->accept_retry.async_wait([self](beast::error_code waited) {
                if (!waited)
                    self->accept();
            });
            return;
        }
        self->admit(std::move(socket));
        self->accept();
    });
}

void HttpServer::State::admit(tcp::socket socket)
{
    beast::error_code error;
    const auto endpoint = socket.remote_endpoint(error);
    if (error)
        return;
    auto address = endpoint.address().to_string();
    auto& from_address = per_address[address];
    if (connections_open >= options.max_connections || from_address >= options.max_connections_per_address) {
        ++connections_refused;
        if (from_address == 0)
            per_address.erase(address);
        // One note a minute at most: under a flood the log must not become the flood.
        const auto now = Clock::now();
        if (now - last_refusal_note > std::chrono::minutes(1)) {
            last_refusal_note = now;
            log.note("connections_refused", "too many connections, from " + address + " or in all");
        }
        socket.close(error);    // NOLINT(bugprone-unused-return-value): refused either way; a failed close leaves nothing to do
        return;
    }
    ++from_address;
    ++connections_open;
    ++connections_accepted;
    socket.set_option(tcp::no_delay(true), error);    // NOLINT(bugprone-unused-return-value): without it answers only go out later, no reason to refuse the connection
    std::make_shared<Session>(shared_from_this(), std::move(socket), std::move(address))->start();
}

void HttpServer::State::session_ended(Session* session, const std::string& address)
{
    sessions.erase(session);
    --connections_open;
    if (auto found = per_address.find(address); found != per_address.end() && --found->second == 0)
        per_address.erase(found);
    if (draining && sessions.empty())
        io.stop();
}

void HttpServer::State::begin_drain()
{
    if (draining)
        return;
    draining = true;
    beast::error_code ignored;
    acceptor.close(ignored);    // NOLINT(bugprone-unused-return-value): the accept loop stops on `draining` even if this fails
    accept_retry.cancel();
    drain_timer.expires_after(options.drain_deadline);
    drain_timer.async_wait([self = shared_from_this()](beast::error_code error) {
        if (!error)
            self->io.stop();
    });
    std::vector<std::shared_ptr<Session>> open;
    open.reserve(sessions.size());
    for (auto* session : sessions)
        open.push_back(session->shared_from_this());
    for (const auto& session : open)
        session->on_drain();
    if (sessions.empty())
        io.stop();
}

HttpServer::HttpServer(ServerOptions options, RequestHandler handler, WorkPool& pool, AccessLog& log)
    : m_state(std::make_shared<State>(std::move(options), std::move(handler), pool, log))
{
}

HttpServer::~HttpServer()
{
    stop_now();
}

Result<int> HttpServer::bind()
{
    beast::error_code error;
    tcp::endpoint endpoint;
    if (const auto address = net::ip::make_address(m_state->options.host, error); !error) {
        endpoint = tcp::endpoint(address, static_cast<unsigned short>(m_state->options.port));
    } else {
        // A host name ("localhost"): its first address.
        tcp::resolver resolver(m_state->io);
        const auto found = resolver.resolve(m_state->options.host, std::to_string(m_state->options.port), error);
        if (error || found.empty())
            return fail("cannot listen on " + m_state->options.host + ": " + (error ? error.message() : "no address"));
        endpoint = found.begin()->endpoint();
    }
    auto& acceptor = m_state->acceptor;
    // Each step returns its error (and leaves it in `error` for the message); the first failure
    // skips the rest.
    const bool listening = !acceptor.open(endpoint.protocol(), error)
        && !acceptor.set_option(net::socket_base::reuse_address(true), error)
        && !acceptor.bind(endpoint, error)
        && !acceptor.listen(net::socket_base::max_listen_connections, error);
    if (!listening)
        return fail("cannot listen on " + m_state->options.host + ":" + std::to_string(m_state->options.port) + ": " + error.message());
    return static_cast<int>(acceptor.local_endpoint().port());
}

void HttpServer::run()
{
    m_state->accept();
    m_state->io.run();
}

void HttpServer::drain()
{
    net::post(m_state->io, [state = m_state] { state->begin_drain(); });
}

void HttpServer::stop_now()
{
    m_state->io.stop();
}

ServerFigures HttpServer::figures() const
{
    return ServerFigures {
        .connections_open = m_state->connections_open,
        .connections_accepted = m_state->connections_accepted,
        .connections_refused = m_state->connections_refused,
        .heads_timed_out = m_state->heads_timed_out,
        .heads_too_large = m_state->heads_too_large,
        .busy_refusals = m_state->busy_refusals,
        .requests_in_flight = m_state->requests_in_flight,
    };
}

}
