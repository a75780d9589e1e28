#pragma once
// What every plug-in gets when it registers its commands.

#include "app/app_config.h"
#include "app/dispatcher.h"
#include "app/event_bus.h"
#include "platform/platform.h"
#include "plugins/credential_store.h"

#include <filesystem>

namespace mirvak {

struct AppPaths {
    std::filesystem::path config_dir;   // $XDG_CONFIG_HOME/<identifier>: the database
    std::filesystem::path data_dir;     // $XDG_DATA_HOME/<identifier>: wallpapers
};

// Resolves the folders from XDG_CONFIG_HOME / XDG_DATA_HOME, falling back to ~/.config and
// ~/.local/share as the XDG base directory rules say.
[[nodiscard]] Result<AppPaths> resolve_app_paths(std::string_view identifier);

struct PluginContext {
    const AppConfig& config;
    Platform& platform;
    EventBus& events;
    AppPaths paths;
    CredentialStore* credentials { nullptr };  // none: the credential commands refuse every call
};

}
