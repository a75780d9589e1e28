/*
 * Judges and builds the addresses the application shows, opens and connects to. Requested window
 * addresses become either a web address or an app page, while links for outside programs must be
 * web addresses or plain mailto: ones. The second half derives what a page may load: the security
 * policy combines the app's own origin, hashes of the inline scripts in the given markup and the
 * origins of the build's service addresses. The allowlist turns some of those same addresses into
 * WebKit patterns. The functions keep no state of their own, so the order of calls is free.
 */
#include "page_rules/page_address.h"

#include "page_rules/local_files.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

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
    // In "settings?next=a:b" the colon comes after the "?", so the text counts as a page without a
    // scheme; "localhost:1420/x" counts as having one.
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
    // In "[::1]" the last colon stands before the "]", so nothing is cut; in "[::1]:80" it stands
    // after it, and ":80" goes.
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos)
        authority = authority.substr(0, colon);
    return std::string(base.substr(0, host_start)) + std::string(authority) + std::string(base.substr(path_start)) + "/*";
}

}

PageOrigin origin_of(std::string_view address)
{
    // An exact, case-sensitive comparison; whatever does not match, an empty address included, is
    // foreign.
    return address.starts_with(app_page_prefix) ? PageOrigin::App : PageOrigin::Foreign;
}

namespace {

std::string lowercase_scheme(std::string_view url)
{
    // Takes whatever stands before the first colon without checking that it is a scheme. That is
    // enough for callers that compare the result with a whole scheme name.
    const auto colon = url.find(':');
    if (colon == std::string_view::npos)
        return {};
    std::string scheme(url.substr(0, colon));
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

// Control characters, spaces and backslashes have no place in an address a page hands us; some
// parsers read a backslash as a slash, others as part of the host.
bool has_unsafe_characters(std::string_view url)
{
    return std::ranges::any_of(url, [](unsigned char c) { return c < 0x20 || c == 0x7F || c == ' ' || c == '\\'; });
}

// http(s)://host… with a host present.
bool is_web_address(std::string_view url)
{
    const std::string scheme = lowercase_scheme(url);
    if (scheme != "http" && scheme != "https")
        return false;
    // Lowering kept the length of the scheme, so this skips exactly the scheme and its colon.
    const std::string_view rest = url.substr(scheme.size() + 1);
    return rest.starts_with("//") && rest.size() > 2 && rest[2] != '/' && rest[2] != '?' && rest[2] != '#';
}

// Decodes before lowering, so that "%41ttach" compares as "attach". A "%" without two hex digits
// after it stays as it is, which also means `stoi` sees nothing but valid digits.
std::string percent_decoded_lowercase(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            c = static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        }
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// RFC 6068's header fields a mail program fills in; every other parameter (attach=,
// attachment=, and whatever a given mail program invents) is refused, since some of them make
// the mail program attach a local file to the message.
bool has_only_plain_mail_fields(std::string_view mailto)
{
    const auto question = mailto.find('?');
    if (question == std::string_view::npos)
        return true;
    static constexpr std::array<std::string_view, 6> allowed { "to", "cc", "bcc", "subject", "body", "in-reply-to" };
    std::string_view query = mailto.substr(question + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view field = query.substr(0, amp);
        // A field without "=" is taken whole as its name. Names are compared decoded, so
        // "%73ubject=Hi" is accepted as "subject" and an encoded "attach" is still caught.
        const std::string name = percent_decoded_lowercase(field.substr(0, field.find('=')));
        // An empty name, as between the two signs of "cc=a&&bcc=b", is passed over.
        if (!name.empty() && std::ranges::find(allowed, name) == allowed.end())
            return false;
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return true;
}

}

Result<std::string> window_address(std::string_view url)
{
    if (url.empty())
        return fail("A window needs a page or an address to show");
    if (has_unsafe_characters(url))
        return fail("A window cannot show the address " + std::string(url));
    // Must come before the scheme test below, which would refuse web addresses too.
    if (is_web_address(url))
        return std::string(url);
    // "//host/x" names another host, not a page. It has to be caught before the slashes are
    // stripped, or it would turn into the app page "host/x".
    if (has_scheme(url) || url.starts_with("//"))
        return fail("A window cannot show the address " + std::string(url));
    // "/settings" and "settings" thus name the same page.
    while (url.starts_with('/'))
        url.remove_prefix(1);
    return std::string(app_page_prefix) + std::string(url);
}

bool is_openable_url(std::string_view url)
{
    if (has_unsafe_characters(url))
        return false;
    if (is_web_address(url))
        return true;
    if (lowercase_scheme(url) != "mailto")
        return false;
    // The scheme was compared in lower case, so "MAILTO:" gets here as well; it has the same
    // length, and the cut fits both.
    const std::string_view rest = url.substr(std::string_view("mailto:").size());
    return !rest.empty() && has_only_plain_mail_fields(rest);
}

std::string address_origin(std::string_view address)
{
    const auto scheme_end = address.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0)
        return {};
    const auto authority_end = address.find_first_of("/?#", scheme_end + 3);
    std::string origin(address.substr(0, authority_end));
    std::transform(origin.begin(), origin.begin() + static_cast<std::ptrdiff_t>(scheme_end), origin.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return origin.size() > scheme_end + 3 ? origin : std::string();
}

namespace {

bool starts_with_tag(std::string_view html, std::size_t at, std::string_view tag)
{
    return starts_with_ignoring_case(html.substr(at), tag);
}

// Works for needles that begin with "<", since that character is what picks the places to compare.
std::size_t find_ignoring_case(std::string_view html, std::string_view needle, std::size_t from)
{
    for (std::size_t at = html.find('<', from); at != std::string_view::npos; at = html.find('<', at + 1)) {
        if (starts_with_tag(html, at, needle))
            return at;
    }
    return std::string_view::npos;
}

// 'sha256-…' for each inline <script> (one without a src attribute) of our own markup.
std::vector<std::string> inline_script_hashes(std::string_view html)
{
    std::vector<std::string> hashes;
    // With no hashes the policy lists none, so inline scripts are blocked rather than let through.
    if (sodium_init() < 0)
        return hashes;
    for (std::size_t open = find_ignoring_case(html, "<script", 0); open != std::string_view::npos;
         open = find_ignoring_case(html, "<script", open + 1)) {
        const auto tag_end = html.find('>', open);
        if (tag_end == std::string_view::npos)
            break;
        std::string tag(html.substr(open, tag_end - open));
        std::ranges::transform(tag, tag.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto close = find_ignoring_case(html, "</script", tag_end);
        if (close == std::string_view::npos)
            break;
        // The blank before "src" keeps an attribute such as data-src from marking the script as an
        // external one.
        if (tag.find(" src") != std::string::npos || tag.find("\tsrc") != std::string::npos || tag.find("\nsrc") != std::string::npos)
            continue;
        // The browser hashes the exact text between the tags, line breaks and indentation
        // included; trimming it here would give a hash that does not match, and the script would
        // not run.
        const std::string_view body = html.substr(tag_end + 1, close - tag_end - 1);
        unsigned char digest[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(body.data()), body.size());
        // The length from this macro includes the closing NUL, so the buffer can be read as a C
        // string.
        char encoded[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
        sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
        hashes.push_back("'sha256-" + std::string(encoded) + "'");
    }
    return hashes;
}

void add_source(std::string& list, const std::string& source)
{
    if (source.empty() || (" " + list + " ").find(" " + source + " ") != std::string::npos)
        return;
    list += ' ';
    list += source;
}

}

// The hashes come from `html`, so the policy fits that markup alone: a page whose inline scripts
// differ needs a policy built from its own text.
std::string page_security_policy(const BuildValues& build, std::string_view html)
{
    const std::string self = "'self' " + std::string(app_origin);

    std::string scripts = self;
    for (const auto& hash : inline_script_hashes(html))
        add_source(scripts, hash);

    std::string connect = self;
    for (const std::string* base : { &build.twitch_identity_url, &build.twitch_helix_url, &build.twitch_eventsub_url,
             &build.service_base_url })
        add_source(connect, address_origin(*base));

    // Thumbnails, profile pictures and emotes come from Twitch's image hosts over https; the
    // build's own addresses are added for test builds, whose fakes serve plain http.
    std::string images = self + " data: blob: " + std::string(local_file_scheme) + ": https:";
    for (const std::string* base : { &build.twitch_emote_url, &build.twitch_helix_url, &build.service_base_url }) {
        const std::string origin = address_origin(*base);
        // Origins on https are already covered by the "https:" source above.
        if (origin.starts_with("http:"))
            add_source(images, origin);
    }

    // Kinds of load without a directive of their own fall back to default-src. The base-uri and
    // form-action directives do not, so they are closed explicitly.
    return "default-src " + self + "; script-src " + scripts + "; style-src " + self + " 'unsafe-inline'; img-src "
        + images + "; media-src " + self + " data: blob:; font-src " + self + " data:; connect-src " + connect
        + "; frame-src 'none'; child-src 'none'; worker-src " + self
        + "; object-src 'none'; base-uri 'none'; form-action 'none'";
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
