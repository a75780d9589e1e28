/*
 * Runs blocking HTTP transfers on libcurl, with a fresh handle for each call. Both entry points
 * take a prepared handle from start_request, attach a write callback with a sink on their own
 * stack, and let perform drive the transfer. A callback stops the transfer by returning fewer
 * bytes than it was given, which curl reports only as a write error. The sink therefore keeps the
 * real reason, and callers look at it before curl's result.
 */
#include "plugins/http_download.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace mirvak {

namespace {

// The manifest is small; an answer this large is not one.
constexpr std::size_t manifest_limit = 1 << 20;

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;

Result<CurlPtr> start_request(const std::string& url)
{
    static std::once_flag initialised;
    // curl's global set-up runs once for the process, even if several threads start their first
    // request together.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CurlPtr handle(curl_easy_init());
    if (!handle)
        return fail("The update download could not start");
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    // A stalled transfer is given up after a minute below 1 byte/s, not after a fixed total
    // time that a slow but moving line could exceed.
    curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(handle.get(), CURLOPT_USERAGENT, "mirvak-desktop-updater");
    return handle;
}

// Success means only that an HTTP exchange completed: a 404 comes back as a status, not as an
// error, and the callers judge it. After redirects the status is that of the last response.
Result<long> perform(CURL* handle, const char* what)
{
    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK)
        return fail(std::string(what) + ": " + curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

struct MemorySink {
    std::string body;
    bool too_large { false };
};

std::size_t append_to_memory(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& sink = *static_cast<MemorySink*>(user);
    // Checked before appending, so the body never grows past the limit: with 1,040,000 bytes held,
    // a chunk of 16,384 would make 1,056,384, over 1,048,576, and is dropped whole.
    if (sink.body.size() + size * count > manifest_limit) {
        sink.too_large = true;
        return 0;
    }
    sink.body.append(data, size * count);
    return size * count;
}

// The pointers are borrowed from http_download and must stay valid until perform returns. A status
// of 0 means that no body bytes have arrived.
struct FileSink {
    std::FILE* file { nullptr };
    CURL* handle { nullptr };
    const DownloadProgress* progress { nullptr };
    bool started { false };
    long status { 0 };
};

std::size_t append_to_file(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& sink = *static_cast<FileSink*>(user);
    // Status and length are read once, at the first body bytes, when the response headers are
    // already in. An answer without a body never gets here.
    if (!sink.started) {
        sink.started = true;
        curl_easy_getinfo(sink.handle, CURLINFO_RESPONSE_CODE, &sink.status);
        // An error page is not the package: stop before writing it.
        if (sink.status < 200 || sink.status >= 300)
            return 0;
        curl_off_t length = -1;
        curl_easy_getinfo(sink.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (sink.progress->started)
            sink.progress->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                               : std::nullopt);
    }
    // fwrite counts whole items, so the product is in bytes. A short write is not reported as
    // progress, and returning it makes curl abort.
    const std::size_t written = std::fwrite(data, size, count, sink.file) * size;
    if (written == size * count && sink.progress->chunk)
        sink.progress->chunk(written);
    return written;
}

}

Result<HttpAnswer> http_get(const std::string& url)
{
    auto handle = start_request(url);
    if (!handle)
        return std::unexpected(handle.error());
    MemorySink sink;
    curl_easy_setopt(handle->get(), CURLOPT_WRITEFUNCTION, append_to_memory);
    curl_easy_setopt(handle->get(), CURLOPT_WRITEDATA, &sink);
    auto status = perform(handle->get(), "The update server could not be reached");
    // Comes before the status check, because the aborted transfer would otherwise be reported as
    // an unreachable server.
    if (sink.too_large)
        return fail("The update server's answer is too large to be a manifest");
    if (!status)
        return std::unexpected(status.error());
    return HttpAnswer { *status, std::move(sink.body) };
}

Result<void> http_download(const std::string& url, const std::filesystem::path& file, const DownloadProgress& progress)
{
    auto handle = start_request(url);
    if (!handle)
        return std::unexpected(handle.error());
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(file.c_str(), "wb"), std::fclose);
    if (!out)
        return fail("The update could not be saved: " + file.parent_path().string() + " is not writable");
    FileSink sink { out.get(), handle->get(), &progress };
    curl_easy_setopt(handle->get(), CURLOPT_WRITEFUNCTION, append_to_file);
    curl_easy_setopt(handle->get(), CURLOPT_WRITEDATA, &sink);
    auto status = perform(handle->get(), "The update download failed");
    // fflush hands the buffered bytes to the kernel and fsync then pushes them to the disk. Both
    // need the file still open, so they precede the reset that closes it.
    const bool flushed = std::fflush(out.get()) == 0 && fsync(fileno(out.get())) == 0;
    out.reset();

    Result<void> outcome;
    // A 404 with a body is cut off by the callback, so perform fails with a write error, and
    // sink.status supplies the clearer message. A 404 without a body leaves sink.status at 0 and
    // is caught by the later check on *status.
    if (sink.status != 0 && (sink.status < 200 || sink.status >= 300))
        outcome = fail("The update download failed: the server answered HTTP " + std::to_string(sink.status));
    else if (!status)
        outcome = std::unexpected(status.error());
    else if (*status < 200 || *status >= 300)
        outcome = fail("The update download failed: the server answered HTTP " + std::to_string(*status));
    else if (!flushed)
        outcome = fail("The update could not be saved: the disk refused the write");
    // An error while removing is ignored, so the caller still gets the original failure.
    if (!outcome) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
    return outcome;
}

}
