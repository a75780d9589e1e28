#include "app/app_paths.h"

#include <cstdlib>

namespace mirvak {

namespace {

// The XDG rules: a variable that is unset, empty or relative is ignored, and the default below
// the home folder applies instead. The folders are only named here, not created; whoever first
// writes into one creates it.
Result<std::filesystem::path> base_folder(const EnvironmentLookup& environment, std::string_view variable,
    std::string_view home_default)
{
    if (auto value = environment(variable); value && !value->empty() && value->front() == '/')
        return std::filesystem::path(*value);
    auto home = environment("HOME");
    if (!home || home->empty() || home->front() != '/')
        return fail("The application folders cannot be found: HOME is not set to a full path");
    return std::filesystem::path(*home) / home_default;
}

}

Result<AppPaths> resolve_app_paths_with(std::string_view identifier, const EnvironmentLookup& environment)
{
    MIRVAK_TRY_ASSIGN(auto config_base, base_folder(environment, "XDG_CONFIG_HOME", ".config"));
    MIRVAK_TRY_ASSIGN(auto data_base, base_folder(environment, "XDG_DATA_HOME", ".local/share"));
    return AppPaths {
        .config_dir = config_base / identifier,
        .data_dir = data_base / identifier,
    };
}

Result<AppPaths> resolve_app_paths(std::string_view identifier)
{
    return resolve_app_paths_with(identifier, [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (!value)
            return std::nullopt;
        return std::string(value);
    });
}

}
