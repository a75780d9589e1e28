#pragma once
// The packages, signatures and manifests of the releases folder, served under
// `/mvc/releases/`: only regular files inside the folder, streamed from disk (never read whole
// into memory), with their length and with byte ranges, so an interrupted download can resume.

#include "http/message.h"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <variant>

namespace mirvak::service {

struct ByteRange {
    std::uint64_t offset { 0 };
    std::uint64_t length { 0 };
};
struct WholeFile { };
struct UnsatisfiableRange { };

// A `Range` header against a file of `size` bytes. One range of the forms "bytes=A-B",
// "bytes=A-" and "bytes=-N" is honoured; a header that is absent, of another unit or names
// several ranges gets the whole file, as HTTP allows; a range that starts past the end cannot
// be satisfied.
std::variant<WholeFile, ByteRange, UnsatisfiableRange> parse_byte_range(std::string_view header, std::uint64_t size);

// `relative` is the request path after `/mvc/releases/`.
HttpResponse release_file_response(const std::filesystem::path& releases_dir, std::string_view relative, std::string_view range_header);

}
