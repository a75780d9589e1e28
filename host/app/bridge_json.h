#pragma once
// The bridge's JSON text from a page, readied for the parser before the core decodes a call.

#include "app/result.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace mirvak {

// Readies JSON text that came from a page for parsing. JavaScript strings may hold a lone UTF-16
// surrogate, which JSON.stringify writes as an escape ("\ud800") that no UTF-8 parser accepts;
// each such escape becomes "\ufffd" in place, as the page's own text would show it. Arrays and
// objects nested deeper than `max_depth` are refused before any parser recurses into them.
[[nodiscard]] Result<void> prepare_json_text(std::string& text, int max_depth);

}
