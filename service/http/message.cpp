#include "http/message.h"

#include <algorithm>

namespace mirvak::service {

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// `plus_is_space`: in a query, "+" stands for a space (form encoding); in a path it is a plus.
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            decoded.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (c == '+' && plus_is_space) {
            decoded.push_back(' ');
        } else {
            decoded.push_back(c);
        }
    }
    return decoded;
}

}

std::string_view HttpRequest::header(std::string_view lower_name) const
{
    const auto found = std::ranges::find_if(headers, [&](const auto& field) { return field.first == lower_name; });
    return found == headers.end() ? std::string_view() : std::string_view(found->second);
}

std::string_view HttpRequest::query_value(std::string_view name) const
{
    const auto found = std::ranges::find_if(query, [&](const auto& parameter) { return parameter.first == name; });
    return found == query.end() ? std::string_view() : std::string_view(found->second);
}

std::optional<SplitTarget> split_target(std::string_view target)
{
    if (!target.starts_with('/'))
        return std::nullopt;
    const auto question = target.find('?');
    auto path = percent_decode(target.substr(0, question), false);
    if (!path || path->find('\0') != std::string::npos)
        return std::nullopt;
    SplitTarget split { std::move(*path), {} };
    if (question == std::string_view::npos)
        return split;
    std::string_view rest = target.substr(question + 1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const auto pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (pair.empty())
            continue;
        const auto equals = pair.find('=');
        auto name = percent_decode(pair.substr(0, equals), true);
        auto value = percent_decode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), true);
        if (!name || !value)
            return std::nullopt;
        split.query.emplace_back(std::move(*name), std::move(*value));
    }
    return split;
}

}
