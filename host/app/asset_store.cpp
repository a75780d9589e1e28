/*
 * Answers page requests from a table of Brotli-compressed files. A request path loses its query
 * and fragment, gains a leading slash if it lacks one, and is swapped for the index page when it
 * is suspicious or unknown; the matching entry is then decompressed and labelled with a content
 * type taken from its extension. Nothing is cached, so each request decompresses its file again.
 * The store keeps only a view of the table.
 */
#include "app/asset_store.h"

#include "page_rules/local_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

namespace mirvak {

namespace {

constexpr std::string_view index_page = "/index.html";

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using DecoderPtr = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

// Feeds the whole compressed input at once and collects the output in 64 KiB pieces. The decoder
// advances next_in and available_in itself, so they live outside the loop, while the output window
// is reset on each round.
Result<std::string> decompress(const EmbeddedAsset& asset)
{
    DecoderPtr decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder)
        return fail("Could not start decompressing " + std::string(asset.path));

    std::string body;
    std::array<std::uint8_t, std::size_t { 64 } * 1024> chunk;
    const std::uint8_t* next_in = asset.brotli.data();
    std::size_t available_in = asset.brotli.size();
    for (;;) {
        std::uint8_t* next_out = chunk.data();
        std::size_t available_out = chunk.size();
        auto status = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
            &next_out, nullptr);
        // Runs before the status is looked at, because the last piece of output can arrive
        // together with SUCCESS. What was written is the chunk size less the room left over.
        body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
        switch (status) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // Bytes after the end of the stream mean the table does not hold what was packed.
            if (available_in != 0)
                return fail("The embedded file " + std::string(asset.path) + " is damaged");
            return body;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            continue;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:    // all input was given: the stream is cut short
        case BROTLI_DECODER_RESULT_ERROR:
            return fail("The embedded file " + std::string(asset.path) + " is damaged");
        }
    }
}

std::string_view without_query_or_fragment(std::string_view path)
{
    // npos is the largest value, so the minimum picks whichever mark comes first, or keeps the
    // whole path when there is neither. "/a.js?v=1#x" has marks at 5 and 9 and is cut to "/a.js".
    return path.substr(0, std::min(path.find('?'), path.find('#')));
}

bool names_parent_folder(std::string_view path)
{
    // Looked for both as typed and percent-encoded ("%2e%2e"); such a path never names a
    // file of ours, and serving the index for it keeps it from reaching a lookup at all.
    std::string lowered(path);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 0x7F can be as plain char.
    std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    return lowered.find("..") != std::string::npos || lowered.find("%2e") != std::string::npos
        || lowered.find("%5c") != std::string::npos || lowered.find('\\') != std::string::npos;
}

}

// The table is borrowed, not copied, so it must outlive the store.
AssetStore::AssetStore(std::span<const EmbeddedAsset> assets)
    : m_assets(assets)
{
}

bool AssetStore::contains(std::string_view path) const
{
    // An exact, case-sensitive match, so the path needs its leading slash.
    return std::ranges::any_of(m_assets, [&](const EmbeddedAsset& asset) { return asset.path == path; });
}

Result<ServedAsset> AssetStore::serve(std::string_view request_path) const
{
    std::string path(without_query_or_fragment(request_path));
    if (!path.starts_with('/'))
        path.insert(path.begin(), '/');
    if (path == "/" || names_parent_folder(path) || !contains(path))
        path = index_page;

    auto asset = std::ranges::find_if(m_assets, [&](const EmbeddedAsset& entry) { return entry.path == path; });
    // Reached only when the index page itself is absent from the table, since other misses were
    // already redirected to it.
    if (asset == m_assets.end())
        return fail("The page " + path + " is not part of this build");

    MIRVAK_TRY_ASSIGN(auto body, decompress(*asset));
    return ServedAsset {
        .path = path,
        .content_type = std::string(content_type_for(path)),
        .body = std::move(body),
    };
}

std::string_view content_type_for(std::string_view path)
{
    struct Mapping {
        std::string_view extension;
        std::string_view content_type;
    };
    static constexpr std::array mappings {
        Mapping { ".html", "text/html; charset=utf-8" },
        Mapping { ".js", "text/javascript; charset=utf-8" },
        Mapping { ".css", "text/css; charset=utf-8" },
        Mapping { ".ico", "image/x-icon" },
        Mapping { ".svg", "image/svg+xml" },
        Mapping { ".json", "application/json" },
    };
    auto dot = path.rfind('.');
    auto slash = path.rfind('/');
    // A dot before the last slash belongs to a folder name: in "/v1.2/readme" the dot is at 3 and
    // the slash at 5, so the file has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    // Keeps the dot, so the string is never empty and substr(1) below stays in range even for a
    // path ending in a dot.
    std::string extension(path.substr(dot));
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& mapping : mappings) {
        if (mapping.extension == extension)
            return mapping.content_type;
    }
    // Images share the one table of image kinds with the local files.
    const ImageKind* image = image_kind_for_extension(std::string_view(extension).substr(1));
    return image ? image->content_type : "application/octet-stream";
}

}
