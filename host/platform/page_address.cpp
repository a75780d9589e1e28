#include "platform/page_address.h"

#include <algorithm>
#include <cctype>

namespace mirvak {

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// A scheme is the text before the first ':' when that comes before any '/', '?' or '#'.
bool has_scheme(std::string_view url)
{
    const auto colon = url.find(':');
    if (colon == std::string_view::npos)
        return false;
    const auto first_delimiter = url.find_first_of("/?#");
    return first_delimiter == std::string_view::npos || colon < first_delimiter;
}

// WebKit's patterns are scheme://host/path with no port: "http://127.0.0.1:8080/x/*" would
// never match anything. The port is dropped, so the pattern covers that host and path on any
// port (only loopback test builds use ports at all).
std::string allowlist_pattern(std::string_view base)
{
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    const auto scheme_end = base.find("://");
    if (scheme_end == std::string_view::npos)
        return std::string(base) + "/*";
    const auto host_start = scheme_end + 3;
    const auto path_start = std::min(base.find('/', host_start), base.size());
    std::string_view authority = base.substr(host_start, path_start - host_start);
    // A bracketed IPv6 literal keeps its colons; only a trailing ":digits" is a port.
    const auto colon = authority.rfind(':');
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos)
        authority = authority.substr(0, colon);
    return std::string(base.substr(0, host_start)) + std::string(authority) + std::string(base.substr(path_start)) + "/*";
}

}

PageOrigin origin_of(std::string_view address)
{
    return address.starts_with(app_page_prefix) ? PageOrigin::App : PageOrigin::Foreign;
}

Result<std::string> window_address(std::string_view url)
{
    if (url.empty())
        return fail("A window needs a page or an address to show");
    if (starts_with_ignoring_case(url, "https://") || starts_with_ignoring_case(url, "http://"))
        return std::string(url);
    if (has_scheme(url) || url.starts_with("//") || url.starts_with("\\"))
        return fail("A window cannot show the address " + std::string(url));
    while (url.starts_with('/'))
        url.remove_prefix(1);
    return std::string(app_page_prefix) + std::string(url);
}

std::vector<std::string> cors_allowlist(const BuildValues& build)
{
    std::vector<std::string> patterns;
    for (const std::string* base : { &build.twitch_identity_url, &build.twitch_helix_url, &build.service_base_url }) {
        if (base->empty())
            continue;
        std::string pattern = allowlist_pattern(*base);
        if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end())
            patterns.push_back(std::move(pattern));
    }
    return patterns;
}

}
