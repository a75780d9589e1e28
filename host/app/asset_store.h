#pragma once
// The pages, scripts, stylesheet and icon carried Brotli-compressed inside the executable and
// served by path on the app:// scheme. A path that names no file is answered with /index.html.

#include "app/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mirvak {

struct EmbeddedAsset {
    std::string_view path;                   // "/index.html", "/assets/dashboard.js", …
    std::span<const std::uint8_t> brotli;    // compressed contents
};

struct ServedAsset {
    std::string path;    // the file actually served
    std::string content_type;
    std::string body;    // decompressed
};

class AssetStore {
public:
    explicit AssetStore(std::span<const EmbeddedAsset> assets);

    // request_path may carry a query or fragment; "/" and unknown paths give /index.html.
    [[nodiscard]] Result<ServedAsset> serve(std::string_view request_path) const;
    bool contains(std::string_view path) const;

private:
    std::span<const EmbeddedAsset> m_assets;
};

std::string_view content_type_for(std::string_view path);

// The generated table of this build's embedded files.
std::span<const EmbeddedAsset> embedded_assets();

}
