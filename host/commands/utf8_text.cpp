/*
 * Checks and repairs byte text before other code parses or shows it. One scanner measures the
 * UTF-8 sequence at a position: the strict check stops at its first zero, while the lossy decoder
 * writes a replacement character and moves on by the number of broken bytes the scanner reported.
 * The JSON pass works apart from that scanner. It walks the text once, tracks whether it is inside
 * a string, and rewrites escapes without changing the length.
 */
#include "commands/utf8_text.h"

#include <cstddef>
#include <cstdint>

namespace mirvak {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// How many bytes of a well-formed sequence start at `bytes[at]`; 0 when the sequence is
// ill-formed. `consumed` then tells how many bytes belong to the broken prefix (at least one).
std::size_t well_formed_length(std::string_view bytes, std::size_t at, std::size_t& consumed)
{
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    std::uint8_t lead = byte(at);
    consumed = 1;
    if (lead < 0x80)
        return 1;

    std::size_t length = 0;
    // The lead byte can narrow the range of the second byte alone; later bytes take 80 to BF.
    // After E0, for example, 9F is refused, because E0 9F BF would spell U+07FF, which fits in two
    // bytes.
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII. They end in
    // the last branch, as do stray continuation bytes (80 to BF) and F5 upwards.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            second_low = 0xA0;    // no overlong forms
        if (lead == 0xED)
            second_high = 0x9F;    // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            second_low = 0x90;
        if (lead == 0xF4)
            second_high = 0x8F;    // nothing above U+10FFFF
    } else {
        return 0;
    }

    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= bytes.size())
            return 0;
        std::uint8_t low = i == 1 ? second_low : 0x80;
        std::uint8_t high = i == 1 ? second_high : 0xBF;
        std::uint8_t next = byte(at + i);
        if (next < low || next > high)
            return 0;
        // Grows only once a byte has been accepted, so the byte that breaks a sequence is not
        // counted and gets looked at again as a possible lead. E2 82 41 ends with 2 here: one
        // replacement, then the "A" is kept.
        consumed = i + 1;
    }
    return length;
}

}

bool is_valid_utf8(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t consumed = 0;
        std::size_t length = well_formed_length(bytes, at, consumed);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t consumed = 0;
        std::size_t length = well_formed_length(bytes, at, consumed);
        if (length == 0) {
            text.append(replacement_character);
            at += consumed;
        } else {
            text.append(bytes.substr(at, length));
            at += length;
        }
    }
    return text;
}

namespace {

// The value of the four hex digits after "\\u" at `at`, or -1.
long unicode_escape_at(std::string_view text, std::size_t at)
{
    // The length test comes first, so callers may ask about a position at or past the end and get
    // -1.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    long value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F'                                              ? c - 'A' + 10
                                                                                : -1;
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
                // Exactly `max_depth` open levels still pass: with a limit of 2, "[[" is accepted
                // and a third bracket fails.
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
            ++at;    // a two-character escape such as \" or \\ .
            continue;
        }
        if (is_high_surrogate(unit) && is_low_surrogate(unicode_escape_at(text, at + 6))) {
            at += 11;
            continue;
        }
        // Both escapes are six characters long, so the text after this one does not move.
        if (is_high_surrogate(unit) || is_low_surrogate(unit))
            text.replace(at, replacement_escape.size(), replacement_escape);
        at += 5;
    }
    return {};
}

}
