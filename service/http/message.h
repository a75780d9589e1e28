#pragma once
// One HTTP request as the endpoints see it, and the answer they give, independent of the server
// library underneath: the transport fills the one and writes the other.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvak::service {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;    // "GET", "POST", ...
    std::string path;      // percent-decoded, without the query
    HeaderList query;      // decoded name and value pairs, in order
    HeaderList headers;    // names lower-cased
    std::string body;
    std::string remote_address;

    // The first header of that (lower-case) name, or empty text.
    std::string_view header(std::string_view lower_name) const;
    // The first query parameter of that name, or empty text.
    std::string_view query_value(std::string_view name) const;
};

// A file sent as the body: `length` bytes from `offset`, read from disk as they are written.
struct FileRange {
    std::filesystem::path path;
    std::uint64_t offset { 0 };
    std::uint64_t length { 0 };
};

struct HttpResponse {
    int status { 200 };
    HeaderList headers;
    std::string content_type;
    std::string body;
    std::optional<FileRange> file;
    // For the access log: the refusal's `reason`, when the answer is one.
    std::string log_reason;
};

// "/mvc/a%20b?x=1&y=%2F" -> path "/mvc/a b", query {x: "1", y: "/"}. Nothing when the target
// is not an origin-form path or its percent escapes are broken.
struct SplitTarget {
    std::string path;
    HeaderList query;
};
std::optional<SplitTarget> split_target(std::string_view target);

}
