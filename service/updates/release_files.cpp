/*
 * Answers a request for a release file with the whole file, one byte range of it, or a JSON error.
 * release_file_response checks the requested name, resolves it under the releases folder and lets
 * parse_byte_range interpret the Range header. The response carries a path, offset and length
 * rather than the file's bytes.
 */
#include "updates/release_files.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <system_error>

namespace mirvak::service {

namespace {

// Accepts digits alone: empty text, a sign, a space, trailing characters or a value beyond 64 bits
// gives nullopt.
std::optional<std::uint64_t> whole_number(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Shared by every refusal on the path, so the answer does not reveal which check failed.
HttpResponse not_found()
{
    HttpResponse response;
    response.status = 404;
    response.content_type = "application/json";
    response.body = R"({"ok":false,"reason":"not_found","error":"No such release file."})";
    response.log_reason = "not_found";
    return response;
}

// The final suffix decides, so "app.tar.gz.minisig" is plain text, not gzip.
std::string content_type_of(const std::filesystem::path& path)
{
    const auto name = path.filename().string();
    if (name.ends_with(".json"))
        return "application/json";
    if (name.ends_with(".minisig") || name.ends_with(".txt") || name.ends_with(".md"))
        return "text/plain; charset=utf-8";
    if (name.ends_with(".tar.gz") || name.ends_with(".tgz"))
        return "application/gzip";
    if (name.ends_with(".deb"))
        return "application/vnd.debian.binary-package";
    return "application/octet-stream";
}

}

// A header that is absent, malformed or lists several ranges yields the whole file; a well-formed
// range that selects no bytes yields UnsatisfiableRange. For a size of 1000, "bytes=200-" gives
// offset 200 and length 800.
std::variant<WholeFile, ByteRange, UnsatisfiableRange> parse_byte_range(std::string_view header, std::uint64_t size)
{
    constexpr std::string_view unit = "bytes=";
    if (!header.starts_with(unit))
        return WholeFile {};
    const auto ranges = header.substr(unit.size());
    if (ranges.find(',') != std::string_view::npos)
        return WholeFile {};
    const auto dash = ranges.find('-');
    if (dash == std::string_view::npos)
        return WholeFile {};
    const auto first = ranges.substr(0, dash);
    const auto last = ranges.substr(dash + 1);
    if (first.empty()) {
        // The last N bytes.
        const auto suffix = whole_number(last);
        if (!suffix)
            return WholeFile {};
        if (*suffix == 0 || size == 0)
            return UnsatisfiableRange {};
        // Capping the suffix keeps the subtraction from wrapping: "bytes=-5000" on 1000 bytes
        // gives offset 0 and length 1000.
        const auto length = std::min(*suffix, size);
        return ByteRange { size - length, length };
    }
    const auto start = whole_number(first);
    if (!start)
        return WholeFile {};
    // An empty file always stops here, so size - 1 below cannot wrap.
    if (*start >= size)
        return UnsatisfiableRange {};
    std::uint64_t end = size - 1;
    if (!last.empty()) {
        const auto named_end = whole_number(last);
        if (!named_end || *named_end < *start)
            return WholeFile {};
        end = std::min(*named_end, size - 1);
    }
    // Both ends are inclusive, hence the 1: "bytes=0-99" is 100 bytes.
    return ByteRange { *start, end - *start + 1 };
}

HttpResponse release_file_response(const std::filesystem::path& releases_dir, std::string_view relative, std::string_view range_header)
{
    if (releases_dir.empty() || relative.empty())
        return not_found();
    // Names only, no way up or around: every segment a plain file or folder name.
    std::filesystem::path inside;
    std::string_view rest = relative;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // A leading or doubled slash produces an empty segment and is refused here.
        if (segment.empty() || segment == "." || segment == ".." || segment.find('\\') != std::string_view::npos)
            return not_found();
        inside /= std::string(segment);
    }
    std::error_code error;
    const auto root = std::filesystem::canonical(releases_dir, error);
    if (error)
        return not_found();
    // Resolves symbolic links and fails if the path does not exist, so the containment check below
    // compares real locations.
    const auto file = std::filesystem::canonical(root / inside, error);
    if (error || !std::filesystem::is_regular_file(file, error))
        return not_found();
    // A link inside the folder may not lead out of it.
    const auto [root_end, file_at] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    // The comparison goes by whole path components, so a root of /srv/rel does not match
    // /srv/rel-old/x.
    if (root_end != root.end())
        return not_found();
    const auto size = std::filesystem::file_size(file, error);
    if (error)
        return not_found();

    HttpResponse response;
    response.content_type = content_type_of(file);
    response.headers.emplace_back("Accept-Ranges", "bytes");
    const auto range = parse_byte_range(range_header, size);
    if (std::holds_alternative<UnsatisfiableRange>(range)) {
        response.status = 416;
        // The refusal still tells the client the full size, so it can ask again with a valid
        // range.
        response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        response.content_type = "application/json";
        response.body = R"({"ok":false,"reason":"range_not_satisfiable","error":"The range lies outside the file."})";
        response.log_reason = "range_not_satisfiable";
        return response;
    }
    if (const auto* part = std::get_if<ByteRange>(&range)) {
        response.status = 206;
        // For 1000 bytes, offset 200 and length 100 give "bytes 200-299/1000". The length is at
        // least 1, so the last position never falls before the offset.
        response.headers.emplace_back("Content-Range",
            "bytes " + std::to_string(part->offset) + "-" + std::to_string(part->offset + part->length - 1) + "/" + std::to_string(size));
        response.file = FileRange { file, part->offset, part->length };
        return response;
    }
    // An empty file requested without a range also comes this way, with length 0.
    response.file = FileRange { file, 0, size };
    return response;
}

}
