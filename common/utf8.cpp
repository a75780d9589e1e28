/*
 * Walks bytes as UTF-8, with one function judging the sequence at a given position. Validation,
 * counting, reading one code point and lossy conversion all step by its answer: the returned
 * length after a good sequence, or the consumed count where a broken one is replaced. Both are at
 * least one in those cases, so the loops move forward and end.
 */
#include "common/utf8.h"

#include <cstdint>

namespace mirvak {

namespace {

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
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
    // C0 and C1 could only begin overlong forms and 80 to BF are continuation bytes, so two-byte
    // leads start at C2.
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
        // Only the second byte has a narrowed range: E0 80 fails because 80 is below A0.
        std::uint8_t low = i == 1 ? second_low : 0x80;
        std::uint8_t high = i == 1 ? second_high : 0xBF;
        std::uint8_t next = byte(at + i);
        if (next < low || next > high)
            return 0;
        // Counts accepted bytes only. For E2 82 41 it stops at 2, so the 41 is read afresh as "A".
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

// The caller keeps `at` below bytes.size(): the lead byte is read without a bounds check.
char32_t next_code_point(std::string_view bytes, std::size_t& at)
{
    std::size_t consumed = 0;
    const std::size_t length = well_formed_length(bytes, at, consumed);
    if (length == 0) {
        at += consumed;
        return replacement_code_point;
    }
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<std::uint8_t>(bytes[at + i])); };
    // Indexed by sequence length, to strip the length marker from the lead. E2 82 AC starts as 2,
    // becomes 0x82 after the second byte and 0x20AC after the third.
    constexpr char32_t lead_bits[] = { 0, 0x7F, 0x1F, 0x0F, 0x07 };
    char32_t value = byte(0) & lead_bits[length];
    for (std::size_t i = 1; i < length; ++i)
        value = (value << 6) | (byte(i) & 0x3F);
    at += length;
    return value;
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

std::optional<std::size_t> utf8_length(std::string_view bytes)
{
    std::size_t count = 0;
    for (std::size_t at = 0; at < bytes.size(); ++count) {
        std::size_t consumed = 0;
        const std::size_t length = well_formed_length(bytes, at, consumed);
        if (length == 0)
            return std::nullopt;
        at += length;
    }
    return count;
}

}
