/*
 * Turns the raw text of a browser's request into a verdict on how the sign-in ended. The first
 * line is cut out, its second word is taken as the target, and what follows the first '?' is the
 * query that decides the kind. The helpers pass views into the caller's text, and only the
 * finished result owns copies. Masking works separately on the same first line, so that it can be
 * logged.
 */
#include "plugins/oauth/oauth_redirect.h"

#include "common/utf8.h"
#include "plugins/oauth/log_text.h"

#include <cctype>
#include <optional>
#include <vector>

namespace mirvak {

namespace {

// Unicode's White_Space set, not just ASCII, because the text is tested one decoded code point at
// a time.
bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

// The second of the parts left when the request line is split at runs of white space.
std::string_view request_target(std::string_view request_line)
{
    constexpr std::size_t outside_part = std::string_view::npos;
    std::vector<std::string_view> parts;
    std::size_t part_start = outside_part;
    for (std::size_t at = 0; at < request_line.size() && parts.size() < 2;) {
        // next_code_point moves `at` past the character, so its start is kept first to cut the
        // part exactly.
        std::size_t start = at;
        bool space = is_white_space(next_code_point(request_line, at));
        if (space && part_start != outside_part) {
            parts.push_back(request_line.substr(part_start, start - part_start));
            part_start = outside_part;
        } else if (!space && part_start == outside_part) {
            part_start = start;
        }
    }
    // A line that ends without white space leaves its last part open; "GET /?code=a" still yields
    // its target here.
    if (parts.size() < 2 && part_start != outside_part)
        parts.push_back(request_line.substr(part_start));
    return parts.size() >= 2 ? parts[1] : std::string_view {};
}

std::string_view query_of(std::string_view target)
{
    std::size_t mark = target.find('?');
    return mark == std::string_view::npos ? std::string_view {} : target.substr(mark + 1);
}

// A parameter named `name` in a query (at its start or after '&').
std::optional<std::string_view> query_parameter(std::string_view query, std::string_view name)
{
    // The name must be followed directly by '=', so "error" does not match "error_description=x".
    // An empty value is still found; only a missing parameter gives nullopt.
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view field = query.substr(0, amp);
        if (field.starts_with(name) && field.size() > name.size() && field[name.size()] == '=')
            return field.substr(name.size() + 1);
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

// Twitch's reason, readable: '+' and %XX decoded, controls dropped, kept short.
std::string readable_reason(std::string_view encoded)
{
    std::string bytes;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (c == '+') {
            // A '%' without two hex digits after it stays as it is.
            c = ' ';
        } else if (c == '%' && i + 2 < encoded.size() && std::isxdigit(static_cast<unsigned char>(encoded[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(encoded[i + 2]))) {
            c = static_cast<char>(std::stoi(std::string(encoded.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        }
        bytes += c;
    }
    // UTF-8 is decoded only after the escapes, since one character may span several: %C3%A9
    // becomes a single é.
    const std::string text = decode_utf8_lossy(bytes);
    std::string readable;
    // The limit counts bytes and is tested before each whole character is added, so none is cut in
    // half.
    for (std::size_t at = 0; at < text.size() && readable.size() < 300;) {
        const std::size_t start = at;
        const char32_t c = next_code_point(text, at);
        readable += breaks_log_line(c) ? std::string(" ") : std::string(text.substr(start, at - start));
    }
    return readable;
}

}

std::string_view request_line_of(std::string_view request_text)
{
    std::string_view line = request_text.substr(0, request_text.find('\n'));
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

Redirect read_redirect(std::string_view request_text)
{
    const std::string_view query = query_of(request_target(request_line_of(request_text)));
    // Tested before the error, so a query carrying both counts as a code.
    if (query.find("code=") != std::string_view::npos)
        return Redirect { RedirectKind::Code, std::string(query), {} };
    if (auto error = query_parameter(query, "error")) {
        const auto description = query_parameter(query, "error_description");
        // A missing or empty description falls back to the short error value, which may itself be
        // empty.
        return Redirect { RedirectKind::Refused, {}, readable_reason(description && !description->empty() ? *description : *error) };
    }
    return Redirect {};
}

std::string mask_code_parameters(std::string_view request_line)
{
    std::string masked(request_line);
    constexpr std::string_view name = "code=";
    for (std::size_t at = masked.find(name); at != std::string::npos; at = masked.find(name, at + 1)) {
        // Only a whole parameter name counts: "?code=abc&state=x" becomes "?code=***&state=x",
        // while "xcode=abc" is left alone.
        if (at == 0 || (masked[at - 1] != '?' && masked[at - 1] != '&'))
            continue;
        std::size_t value = at + name.size();
        std::size_t end = masked.find_first_of("& \t#", value);
        if (end == std::string::npos)
            end = masked.size();
        std::string stars;
        for (std::size_t i = value; i < end; ++i) {
            // One asterisk per character, not per byte.
            if ((static_cast<unsigned char>(masked[i]) & 0xC0) != 0x80)
                stars += '*';
        }
        masked.replace(value, end - value, stars);
    }
    return masked;
}

}
