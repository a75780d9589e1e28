#pragma once
// UTF-8 checks for bytes that come from outside: a socket or a file name.

#include <string>
#include <string_view>

namespace mirvak {

bool is_valid_utf8(std::string_view bytes);

// Keeps every well-formed sequence and replaces each ill-formed one by U+FFFD. An ill-formed
// sequence is the longest prefix of a possible character that breaks off early, or a single
// byte that can start nothing, so one stray byte never swallows the valid text after it.
std::string decode_utf8_lossy(std::string_view bytes);

}
