#pragma once
// What every plug-in gets when it registers its commands.

#include "app/app_config.h"
#include "app/credential_store.h"
#include "app/dispatcher.h"
#include "app/event_bus.h"
#include "app/platform.h"

#include <filesystem>
#include <mutex>
#include <optional>

namespace mirvak {

struct AppPaths {
    std::filesystem::path config_dir;    // $XDG_CONFIG_HOME/<identifier>: the database
    std::filesystem::path data_dir;      // $XDG_DATA_HOME/<identifier>: wallpapers
};

// Resolves the folders from XDG_CONFIG_HOME / XDG_DATA_HOME, falling back to ~/.config and
// ~/.local/share as the XDG base directory rules say.
[[nodiscard]] Result<AppPaths> resolve_app_paths(std::string_view identifier);

// Whether the application should start again once its main loop has ended, and which program:
// the running one, unless an installed update named its own. Set on the main thread or the
// updater's; read by main() after the loop.
class RestartPlan {
public:
    void request()
    {
        std::lock_guard lock(m_mutex);
        m_requested = true;
    }
    void use_program(std::filesystem::path program)
    {
        std::lock_guard lock(m_mutex);
        m_program = std::move(program);
    }
    bool requested() const
    {
        std::lock_guard lock(m_mutex);
        return m_requested;
    }
    std::optional<std::filesystem::path> program() const
    {
        std::lock_guard lock(m_mutex);
        return m_program;
    }

private:
    mutable std::mutex m_mutex;
    bool m_requested { false };
    std::optional<std::filesystem::path> m_program;
};

struct PluginContext {
    const AppConfig& config;
    Platform& platform;
    EventBus& events;
    AppPaths paths;
    CredentialStore* credentials { nullptr };    // none: the credential commands refuse every call
    RestartPlan* restart { nullptr };            // none: process.restart and installing refuse
};

}
