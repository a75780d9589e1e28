#pragma once
// The style sheet naming the desktop's interface font to our pages, from the toolkit's own
// font setting ("Cantarell 11" names the family Cantarell).

#include <string>

namespace mirvak::gtk {

// Empty when GTK has no font setting or no family in it that can be named safely.
[[nodiscard]] std::string toolkit_desktop_font_sheet();

}
