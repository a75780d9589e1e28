#pragma once
// Copying a wallpaper the user picked anywhere on disk into the application's own `wallpapers`
// folder, the only place the pages may load local files from, and deciding which files of that
// folder a page may load.

#include "app/result.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

namespace mirvak {

using WallpaperClock = std::function<std::chrono::system_clock::time_point()>;

inline constexpr std::string_view wallpaper_folder_name = "wallpapers";

// Copies `source_path` to <data_dir>/wallpapers/wallpaper-<ms since epoch>.<lower-case ext>
// and answers the absolute path of the copy. Only the extension is checked, not the contents.
// Every import adds a file; nothing is ever deleted or overwritten here: when the name is taken
// (two imports in one millisecond) the copy is named wallpaper-<ms>-2.<ext>, -3, and so on.
[[nodiscard]] Result<std::filesystem::path> copy_wallpaper(const std::filesystem::path& data_dir, std::string_view source_path,
    const WallpaperClock& now = std::chrono::system_clock::now);

// The file a page may load for `requested_path`: only a regular file whose real location, with
// every symbolic link resolved, lies inside <data_dir>/wallpapers. Answers that real location.
[[nodiscard]] Result<std::filesystem::path> resolve_wallpaper_file(const std::filesystem::path& data_dir, std::string_view requested_path);

}
