#pragma once
// The folder rules behind resolve_app_paths, with the environment passed in so they can be
// checked without touching the process's own.

#include "app/plugin_context.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirvak {

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

[[nodiscard]] Result<AppPaths> resolve_app_paths_with(std::string_view identifier, const EnvironmentLookup& environment);

}
