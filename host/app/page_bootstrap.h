#pragma once
// The script injected at document start into every application page (never into pages of other
// origins). It gives the page a frozen window.__MIRVAK_HOST__: its window label, the product
// identity, the build's addresses and invoke(cmd, args), the page's only way to reach the host.

#include "app/app_config.h"

#include <string>
#include <string_view>

namespace mirvak {

std::string page_bootstrap_script(const AppConfig& config, std::string_view window_label);

}
