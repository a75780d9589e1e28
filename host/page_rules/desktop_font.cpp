/*
 * Turns a comma-separated list of font families into a style sheet with one rule, trimming,
 * checking and quoting each entry and skipping those that are blank or cannot be quoted.
 */
#include "page_rules/desktop_font.h"

#include <algorithm>

namespace mirvak {

namespace {

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool fits_in_quotes(std::string_view family)
{
    return std::ranges::none_of(family, [](char c) {
        // Without the cast, the bytes of a non-ASCII name would be negative where char is signed
        // and count as control characters.
        const auto byte = static_cast<unsigned char>(c);
        return c == '"' || c == '\\' || byte < 0x20 || byte == 0x7f;
    });
}

}

std::string desktop_font_style_sheet(std::string_view families)
{
    std::string list;
    while (!families.empty()) {
        const auto comma = families.find(',');
        // With no comma left, `substr` takes the whole rest, so the last family needs no case of
        // its own.
        const std::string_view family = trimmed(families.substr(0, comma));
        families = comma == std::string_view::npos ? std::string_view {} : families.substr(comma + 1);
        if (family.empty() || !fits_in_quotes(family))
            continue;
        if (!list.empty())
            list += ", ";
        list += '"';
        list += family;
        list += '"';
    }
    if (list.empty())
        return {};
    return ":root { " + std::string(desktop_font_variable) + ": " + list + "; }";
}

}
