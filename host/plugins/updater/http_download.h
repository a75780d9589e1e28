#pragma once
// The updater's HTTP client: a GET into memory (the manifest) or into a file (the package),
// blocking, so it runs on the updater's own thread. Redirects are followed by hand, each one
// checked against the address policy; the system's certificate store checks every TLS peer.

#include "app/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirvak {

struct HttpAnswer {
    long status { 0 };
    std::string body;
};

// Where the updater may fetch from: https anywhere, plain http only from the loopback and only
// when `allow_loopback_http` (test builds, whose servers run there).
[[nodiscard]] bool is_allowed_update_address(std::string_view url, bool allow_loopback_http);

struct DownloadPolicy {
    // The largest body taken; a larger one, announced or sent, fails the download.
    std::uint64_t max_bytes { 0 };
    bool allow_loopback_http { false };
};

// Fails only when no HTTP answer arrived (connection refused, TLS refused, timed out) or a
// redirect led to an address the policy does not allow. The first address is the build's own
// update endpoint and is taken as it is; redirects from it must be allowed addresses.
[[nodiscard]] Result<HttpAnswer> http_get(const std::string& url, bool allow_loopback_http);

struct DownloadProgress {
    // The size the server announced when the first bytes arrive; nothing when it sent none.
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::uint64_t chunk_length)> chunk;
};

// Writes the body into `file` (replaced); fails on anything but a 2xx answer, on a body larger
// than the policy allows or shorter than the server announced, and on an address (or a
// redirect to one) the policy does not allow, with the file removed, so a half-written or
// oversized download is never mistaken for a whole one.
[[nodiscard]] Result<void> http_download(const std::string& url, const std::filesystem::path& file,
    const DownloadProgress& progress, const DownloadPolicy& policy);

}
