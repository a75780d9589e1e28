#pragma once
// Which window may call which command. Every command is granted by the plug-in that registers
// it, beside its handler (Dispatcher::add); the dispatcher checks the grant before any argument
// is looked at. A page that is not one of the application's own never reaches that check at all.

#include <string_view>

namespace mirvak {

// The windows a command is granted to, by label: "*" matches every label, "name*" every label
// starting with "name", anything else itself only.
using WindowPattern = std::string_view;

// Most commands serve every page. Restarting, quitting and replacing the installed program stay
// with the dashboard.
inline constexpr WindowPattern every_window = "*";
inline constexpr WindowPattern main_window_only = "main";

bool label_matches(std::string_view pattern, std::string_view label);

}
