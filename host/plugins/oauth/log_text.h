#pragma once
// Text from outside (a peer, a browser) as it may go into a log line.

#include <string>
#include <string_view>

namespace mirvak {

// Characters that could forge, split or visually reorder a log line: C0 and C1 controls, DEL,
// the Unicode line and paragraph separators, and the bidirectional overrides and isolates.
bool breaks_log_line(char32_t c);

// Quoted, with quotes and backslashes escaped and every character that breaks_log_line written
// as an escape, so nothing a peer sends can forge, split or reorder log lines. Ill-formed UTF-8
// shows as U+FFFD.
std::string escape_for_log(std::string_view text);

}
