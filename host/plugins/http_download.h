#pragma once
// The updater's HTTP client: a GET into memory (the manifest) or into a file (the package),
// blocking, so it runs on the updater's own thread. Redirects are followed (only http and https
// exist for it); the system's certificate store checks every TLS peer.

#include "app/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace mirvak {

struct HttpAnswer {
    long status { 0 };
    std::string body;
};

// Fails only when no HTTP answer arrived (connection refused, TLS refused, timed out).
[[nodiscard]] Result<HttpAnswer> http_get(const std::string& url);

struct DownloadProgress {
    // The size the server announced when the first bytes arrive; nothing when it sent none.
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::uint64_t chunk_length)> chunk;
};

// Writes the body into `file` (replaced); fails on anything but a 2xx answer, with the file
// removed, so a half-written download is never mistaken for a whole one.
[[nodiscard]] Result<void> http_download(
    const std::string& url, const std::filesystem::path& file, const DownloadProgress& progress);

}
