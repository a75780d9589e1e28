#pragma once
// The desktop's interface font for our pages. WebKitGTK finds the font behind `system-ui` anew
// at the first layout, and on a large page that look-up is a noticeable part of start-up. The
// host knows the family already (the toolkit's font setting), so it names it to the pages as
// the CSS variable below; the style sheet falls back to `system-ui` where it is not set.

#include <string>
#include <string_view>

namespace mirvak {

inline constexpr std::string_view desktop_font_variable = "--desktop-font";

// A style sheet that sets the variable on the root element to the given families, each as a
// quoted CSS string: "Cantarell, Noto Sans" gives `:root { --desktop-font: "Cantarell",
// "Noto Sans"; }`. A family that could leave its quotes (a quote, a backslash, a control
// character) is left out; with none left the answer is empty and no sheet is needed.
[[nodiscard]] std::string desktop_font_style_sheet(std::string_view families);

}
