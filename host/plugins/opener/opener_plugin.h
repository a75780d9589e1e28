#pragma once
// Opener: opener.open_url hands a web or mail address to the desktop's default handler.

#include "app/dispatcher.h"
#include "app/plugin_context.h"

#include <functional>
#include <string>
#include <string_view>

namespace mirvak {

using UrlLauncher = std::function<Result<void>(const std::string& url)>;
bool is_openable_url(std::string_view url);
[[nodiscard]] Result<void> launch_with_xdg_open(const std::string& url);
void register_opener(Dispatcher& dispatcher, UrlLauncher launcher);

}
