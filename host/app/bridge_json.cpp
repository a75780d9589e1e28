/*
 * Scans JSON text once, tracking whether it is inside a string. Outside strings it limits the
 * nesting depth; inside them it overwrites surrogate escapes that lack their partner. The text is
 * edited in place, so a depth error can leave it partly rewritten.
 */
#include "app/bridge_json.h"

#include "common/percent_encoding.h"

#include <cstddef>
#include <cstdint>

namespace mirvak {

namespace {

// The value of the four hex digits after "\\u" at `at`, or -1.
long unicode_escape_at(std::string_view text, std::size_t at)
{
    // An escape takes six characters; one cut off by the end of the text gives -1, which also
    // counts as no low surrogate.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    long value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hex_digit_value(text[i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

bool is_high_surrogate(long value)
{
    return value >= 0xD800 && value <= 0xDBFF;
}
bool is_low_surrogate(long value)
{
    return value >= 0xDC00 && value <= 0xDFFF;
}

}

Result<void> prepare_json_text(std::string& text, int max_depth)
{
    constexpr std::string_view replacement_escape = "\\ufffd";
    bool in_string = false;
    int depth = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (!in_string) {
            if (c == '"') {
                in_string = true;
            } else if (c == '[' || c == '{') {
                if (++depth > max_depth)
                    return fail("A host call may not nest more than " + std::to_string(max_depth) + " levels deep");
            } else if (c == ']' || c == '}') {
                --depth;
            }
            continue;
        }
        if (c == '"') {
            in_string = false;
            continue;
        }
        if (c != '\\')
            continue;
        const long unit = unicode_escape_at(text, at);
        if (unit < 0) {
            // Skips the escaped character, so an escaped quote does not end the string.
            ++at;    // a two-character escape such as \" or \\ .
            continue;
        }
        if (is_high_surrogate(unit) && is_low_surrogate(unicode_escape_at(text, at + 6))) {
            at += 11;
            continue;
        }
        // The replacement is also six characters long, so later positions do not shift.
        if (is_high_surrogate(unit) || is_low_surrogate(unit))
            text.replace(at, replacement_escape.size(), replacement_escape);
        at += 5;
    }
    return {};
}

}
