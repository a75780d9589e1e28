#pragma once
// UTF-8 checks for bytes that come from outside: a socket or a file name.

#include "app/result.h"

#include <string>
#include <string_view>

namespace mirvak {

bool is_valid_utf8(std::string_view bytes);

// Keeps every well-formed sequence and replaces each ill-formed one by U+FFFD. An ill-formed
// sequence is the longest prefix of a possible character that breaks off early, or a single
// byte that can start nothing, so one stray byte never swallows the valid text after it.
std::string decode_utf8_lossy(std::string_view bytes);

// Readies JSON text that came from a page for parsing. JavaScript strings may hold a lone UTF-16
// surrogate, which JSON.stringify writes as an escape ("\ud800") that no UTF-8 parser accepts;
// each such escape becomes "\ufffd" in place, as the page's own text would show it. Arrays and
// objects nested deeper than `max_depth` are refused before any parser recurses into them.
[[nodiscard]] Result<void> prepare_json_text(std::string& text, int max_depth);

}
