/*
 * Decodes text one code point at a time and writes each as itself or as an escape. The short forms
 * are tested before the general check, which matches tab, CR and LF too.
 */
#include "plugins/oauth/log_text.h"

#include "common/utf8.h"

namespace mirvak {

bool breaks_log_line(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x200E || c == 0x200F
        || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

std::string escape_for_log(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const char32_t c = next_code_point(text, at);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            // Two digits are enough for these values: 0x1b becomes \x1b.
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else if (breaks_log_line(c)) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(c >> shift) & 0x0F];
        } else if (c == replacement_code_point) {
            out += replacement_character;
        } else {
            // next_code_point has moved at past the character, so this copies its original bytes.
            out.append(text.substr(start, at - start));
        }
    }
    out += '"';
    return out;
}

}
