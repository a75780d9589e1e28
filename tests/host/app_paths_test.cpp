/*
 * Checks how resolve_app_paths_with derives the config and data folders from environment
 * variables. Each row of the table carries its own small environment, handed over through a lookup
 * function, and states either both expected folders or a failure. One parameterized test runs
 * every row.
 */
#include "app/app_paths.h"

#include <gtest/gtest.h>

#include <map>

namespace mirvak {
namespace {

struct PathsCase {
    const char* title;
    // A variable left out of the map is unset, which is a different case from one set to an empty
    // string.
    std::map<std::string, std::string> environment;
    const char* config_dir;    // nullptr: resolving fails
    const char* data_dir;
};

class AppPathResolution : public ::testing::TestWithParam<PathsCase> { };

TEST_P(AppPathResolution, FollowsTheXdgRules)
{
    const auto& row = GetParam();
    auto paths = resolve_app_paths_with("com.mirvak.local", [&](std::string_view name) -> std::optional<std::string> {
        auto found = row.environment.find(std::string(name));
        if (found == row.environment.end())
            return std::nullopt;
        return found->second;
    });
    if (row.config_dir == nullptr) {
        // Asserted rather than expected, because error() is read next and needs a failed result.
        ASSERT_FALSE(paths);
        EXPECT_EQ(paths.error().message, "The application folders cannot be found: HOME is not set to a full path");
        return;
    }
    ASSERT_TRUE(paths) << paths.error().message;
    EXPECT_EQ(paths->config_dir, row.config_dir);
    EXPECT_EQ(paths->data_dir, row.data_dir);
}

// An XDG value counts only when it is a full path: "", "cfg" and "./data" fall back to the
// defaults under HOME. HOME matters only when a fallback is needed, so "no_home_needed_with_both"
// passes, while "no_home" sets only the config folder and fails for want of a data folder.
INSTANTIATE_TEST_SUITE_P(AppPaths, AppPathResolution,
    ::testing::Values(
        PathsCase { "xdg_folders", { { "HOME", "/home/u" }, { "XDG_CONFIG_HOME", "/cfg" }, { "XDG_DATA_HOME", "/data" } },
            "/cfg/com.mirvak.local", "/data/com.mirvak.local" },
        PathsCase { "home_defaults", { { "HOME", "/home/u" } }, "/home/u/.config/com.mirvak.local",
            "/home/u/.local/share/com.mirvak.local" },
        PathsCase { "empty_values_ignored", { { "HOME", "/home/u" }, { "XDG_CONFIG_HOME", "" }, { "XDG_DATA_HOME", "" } },
            "/home/u/.config/com.mirvak.local", "/home/u/.local/share/com.mirvak.local" },
        PathsCase { "relative_values_ignored",
            { { "HOME", "/home/u" }, { "XDG_CONFIG_HOME", "cfg" }, { "XDG_DATA_HOME", "./data" } },
            "/home/u/.config/com.mirvak.local", "/home/u/.local/share/com.mirvak.local" },
        PathsCase { "one_of_each", { { "HOME", "/home/u" }, { "XDG_DATA_HOME", "/data" } },
            "/home/u/.config/com.mirvak.local", "/data/com.mirvak.local" },
        PathsCase { "no_home_needed_with_both", { { "XDG_CONFIG_HOME", "/cfg" }, { "XDG_DATA_HOME", "/data" } },
            "/cfg/com.mirvak.local", "/data/com.mirvak.local" },
        PathsCase { "no_home", { { "XDG_CONFIG_HOME", "/cfg" } }, nullptr, nullptr },
        PathsCase { "relative_home", { { "HOME", "home/u" } }, nullptr, nullptr }),
    [](const auto& info) { return std::string(info.param.title); });

}
}
