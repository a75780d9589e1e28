/*
 * Finds headers and query parameters by exact name, and splits a raw request target into its
 * decoded parts. The split comes before the decoding, so an escaped "&" or "=" stays part of its
 * value. The lookups return views into the request, valid only while its lists are unchanged.
 */
#include "http/message.h"

#include "common/percent_encoding.h"

#include <algorithm>

namespace mirvak::service {

// The comparison is exact, so "Range" finds nothing where "range" does. A header sent empty looks
// the same as a missing one.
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
    // A plus sign stays a plus in the path but means a space in the query. Without a question
    // mark, substr takes the whole target.
    auto path = percent_decode(target.substr(0, question), PlusSign::literal);
    // An escaped NUL would end the path early in C calls such as open.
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
        // Only the first equals sign splits: "a=b=c" gives a the value "b=c". A bare "a" gets an
        // empty value.
        const auto equals = pair.find('=');
        auto name = percent_decode(pair.substr(0, equals), PlusSign::space);
        auto value = percent_decode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), PlusSign::space);
        if (!name || !value)
            return std::nullopt;
        split.query.emplace_back(std::move(*name), std::move(*value));
    }
    return split;
}

}
