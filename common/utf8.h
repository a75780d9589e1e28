#pragma once
// The one UTF-8 codec of the host and the service, for bytes that come from outside: a socket, a
// file name, a request body.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mirvak {

// True when every byte belongs to a well-formed sequence (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The code point that starts at `at`, advancing `at` past it. An
// ill-formed sequence reads as U+FFFD and is stepped over by the same rule as decode_utf8_lossy.
char32_t next_code_point(std::string_view bytes, std::size_t& at);

inline constexpr char32_t replacement_code_point = 0xFFFD;
inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Keeps every well-formed sequence and replaces each ill-formed one by U+FFFD. An ill-formed
// sequence is the longest prefix of a possible character that breaks off early, or a single
// byte that can start nothing, so one stray byte never swallows the valid text after it.
std::string decode_utf8_lossy(std::string_view bytes);

// How many characters well-formed UTF-8 holds; nothing for bytes that are not well-formed.
std::optional<std::size_t> utf8_length(std::string_view bytes);

}
