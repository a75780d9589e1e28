/*
 * Fetches over HTTP with libsoup, into memory for a small answer or into a file for a package, and
 * blocks the calling thread meanwhile. Both entry points build a Request, call send() to follow
 * redirects to a final answer, then call read() until it gives 0; read() and content_length() need
 * a send() that succeeded. send() applies the address rule to redirect targets, while the first
 * address is checked only by http_download(). Once the output file is open, a failed download goes
 * through one clean-up path that closes and removes it.
 */
#include "plugins/updater/http_download.h"

#include <libsoup/soup.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>

namespace mirvak {

namespace {

// The manifest is small; an answer this large is not one.
constexpr std::size_t manifest_limit = 1 << 20;
// More hops than any real server needs; a loop ends here.
constexpr int most_redirects = 8;
// A transfer that moves nothing for this long is given up, however long the whole one takes.
constexpr unsigned stall_seconds = 60;

// unique_ptr calls its deleter only for a non-null pointer, so these wrappers may hold an absent
// object or an unset error.
template<typename T>
struct Unref {
    void operator()(T* object) const { g_object_unref(object); }
};
template<typename T>
using GPtr = std::unique_ptr<T, Unref<T>>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// One request on a session and main context of its own, used only by the calling thread: the
// updater's thread never touches the loop the windows run on. This is the HTTP stack WebKit
// has already loaded into the process, so the updater costs the start-up no libraries.
class Request {
public:
    // `allow_loopback_http` rules the redirects; the first address is the caller's to check.
    Request(const std::string& url, bool allow_loopback_http)
        : m_context(g_main_context_new())
        , m_url(url)
        , m_allow_loopback_http(allow_loopback_http)
    {
        // The session takes the thread's default context when it is created, so the push comes
        // first. The pop acts on the same thread's stack, so a Request must be destroyed on the
        // thread that made it.
        g_main_context_push_thread_default(m_context);
        m_session.reset(soup_session_new_with_options(
            "timeout", stall_seconds, "user-agent", "mirvak-desktop-updater", nullptr));
    }
    ~Request()
    {
        // Released by hand, in this order, because the members' own destructors would run only
        // after the context has been popped.
        m_stream.reset();
        m_message.reset();
        m_session.reset();
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // Sends the request and waits for the answer's head; the body is read with read(). Each
    // redirect is followed only to an address the policy allows.
    Result<unsigned> send(const char* what)
    {
        // A redirect on hops 0 to 7 is followed and one on hop 8 fails, so at most eight are
        // followed, with nine requests sent.
        for (int hop = 0;; ++hop) {
            m_stream.reset();
            m_message.reset(soup_message_new("GET", m_url.c_str()));
            if (!m_message)
                return fail(std::string(what) + ": the address is not a web address");
            // Without this flag libsoup would follow redirects itself, past the address check
            // below.
            soup_message_add_flags(m_message.get(), SOUP_MESSAGE_NO_REDIRECT);
            GError* raw = nullptr;
            m_stream.reset(soup_session_send(m_session.get(), m_message.get(), nullptr, &raw));
            ErrorPtr error(raw);
            if (!m_stream)
                return fail(std::string(what) + ": " + (error ? error->message : "no answer"));
            const unsigned status = soup_message_get_status(m_message.get());
            // Any other status counts as an answer, 404 and 500 included, and is the caller's to
            // judge. 304 lies in the redirect range but points nowhere new.
            if (!SOUP_STATUS_IS_REDIRECTION(status) || status == SOUP_STATUS_NOT_MODIFIED)
                return status;
            const char* location = soup_message_headers_get_one(soup_message_get_response_headers(m_message.get()), "Location");
            if (!location || hop >= most_redirects)
                return fail(std::string(what) + ": the server's redirects lead nowhere");
            GError* uri_error = nullptr;
            GUri* next = g_uri_parse_relative(soup_message_get_uri(m_message.get()), location, G_URI_FLAGS_ENCODED, &uri_error);
            ErrorPtr uri_failure(uri_error);
            if (!next)
                return fail(std::string(what) + ": the server redirected to something that is not an address");
            char* text = g_uri_to_string(next);
            m_url = text;
            g_free(text);
            g_uri_unref(next);
            // Checked before the loop sends again, so a refused target is never contacted.
            if (!is_allowed_update_address(m_url, m_allow_loopback_http))
                return fail(std::string(what) + ": the server redirected to " + m_url + ", which is not an https address");
        }
    }

    // Gives nothing for a chunked answer, so callers must manage without a size.
    std::optional<std::uint64_t> content_length() const
    {
        SoupMessageHeaders* headers = soup_message_get_response_headers(m_message.get());
        if (soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH)
            return std::nullopt;
        return static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
    }

    // Bytes read into `buffer`: 0 at the end of the body.
    Result<std::size_t> read(std::array<char, 1 << 16>& buffer, const char* what)
    {
        GError* raw = nullptr;
        // May give fewer bytes than the buffer holds; only 0 means the end.
        const gssize count = g_input_stream_read(m_stream.get(), buffer.data(), buffer.size(), nullptr, &raw);
        ErrorPtr error(raw);
        if (count < 0)
            return fail(std::string(what) + ": " + (error ? error->message : "the connection broke"));
        return static_cast<std::size_t>(count);
    }

private:
    GMainContext* m_context;
    std::string m_url;
    bool m_allow_loopback_http;
    GPtr<SoupSession> m_session;
    GPtr<SoupMessage> m_message;
    GPtr<GInputStream> m_stream;
};

bool is_success(unsigned status)
{
    return status >= 200 && status < 300;
}

}

bool is_allowed_update_address(std::string_view url, bool allow_loopback_http)
{
    GUri* parsed = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed)
        return false;
    const std::string scheme = g_uri_get_scheme(parsed) ? g_uri_get_scheme(parsed) : "";
    const std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
    g_uri_unref(parsed);
    if (host.empty())
        return false;
    if (scheme == "https")
        return true;
    const bool loopback = host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]";
    return scheme == "http" && loopback && allow_loopback_http;
}

// Returns the body with whatever status came, so a 404 page is a successful Result and the caller
// must look at the status.
Result<HttpAnswer> http_get(const std::string& url, bool allow_loopback_http)
{
    constexpr const char* what = "The update server could not be reached";
    Request request(url, allow_loopback_http);
    MIRVAK_TRY_ASSIGN(auto status, request.send(what));
    HttpAnswer answer { static_cast<long>(status), {} };
    std::array<char, 1 << 16> buffer {};
    for (;;) {
        MIRVAK_TRY_ASSIGN(auto count, request.read(buffer, what));
        if (count == 0)
            return answer;
        // Checked before appending, so the body never exceeds 1,048,576 bytes; exactly that many
        // still pass.
        if (answer.body.size() + count > manifest_limit)
            return fail("The update server's answer is too large to be a manifest");
        answer.body.append(buffer.data(), count);
    }
}

Result<void> http_download(const std::string& url, const std::filesystem::path& file,
    const DownloadProgress& progress, const DownloadPolicy& policy)
{
    constexpr const char* what = "The update download failed";
    if (!is_allowed_update_address(url, policy.allow_loopback_http))
        return fail(std::string(what) + ": the package's address " + url + " is not an https address");
    Request request(url, policy.allow_loopback_http);
    MIRVAK_TRY_ASSIGN(auto status, request.send(what));
    // An error page is not the package: nothing is written.
    if (!is_success(status))
        return fail(std::string(what) + ": the server answered HTTP " + std::to_string(status));
    const auto announced = request.content_length();
    const auto too_large = [&] {
        // The shift divides by 1,048,576 and rounds down: a limit of 1,572,864 is shown as "1 MB",
        // and one below 1,048,576 in bytes.
        const auto limit = policy.max_bytes >= (1u << 20) ? std::to_string(policy.max_bytes >> 20) + " MB"
                                                          : std::to_string(policy.max_bytes) + " bytes";
        return fail(std::string(what) + ": the package is larger than the largest update this version takes (" + limit + ")");
    };
    if (announced && *announced > policy.max_bytes)
        return too_large();

    // "wb" empties an existing file, so opening waits until the address, status and announced size
    // have passed.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(file.c_str(), "wb"), std::fclose);
    if (!out)
        return fail("The update could not be saved: " + file.parent_path().string() + " is not writable");
    if (progress.started)
        progress.started(announced);

    // Starts as success. From here on a failure is stored and breaks the loop instead of
    // returning, so that the clean-up below runs.
    Result<void> outcome;
    std::uint64_t received = 0;
    std::array<char, 1 << 16> buffer {};
    for (;;) {
        auto count = request.read(buffer, what);
        if (!count) {
            outcome = std::unexpected(count.error());
            break;
        }
        if (*count == 0) {
            // A connection that ends before the announced length is a broken download.
            if (announced && received != *announced)
                outcome = fail(std::string(what) + ": the connection ended after " + std::to_string(received) + " of "
                    + std::to_string(*announced) + " bytes");
            break;
        }
        received += *count;
        // Counted before the write, so the file never grows past max_bytes, whatever was
        // announced.
        if (received > policy.max_bytes) {
            outcome = too_large();
            break;
        }
        if (std::fwrite(buffer.data(), 1, *count, out.get()) != *count) {
            outcome = fail("The update could not be saved: the disk refused the write");
            break;
        }
        if (progress.chunk)
            progress.chunk(*count);
    }
    // fflush hands stdio's buffer to the kernel and fsync sends it on to the disk, so the order
    // matters. A full disk may show only here.
    if (outcome && (std::fflush(out.get()) != 0 || ::fsync(::fileno(out.get())) != 0))
        outcome = fail("The update could not be saved: the disk refused the write");
    out.reset();
    if (!outcome) {
        // A failed removal must not replace the error that led to it.
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
    return outcome;
}

}
