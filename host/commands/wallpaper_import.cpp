/*
 * Copies an image file into the wallpaper folder of the application data, and checks later
 * requests for files from that folder. The copy judges the source by its extension before it
 * touches the disk, then creates the folder and names the new file after the clock it was handed.
 * It returns an absolute path, the form the resolver insists on. Disk errors come back as failed
 * results through `std::error_code`.
 */
#include "commands/wallpaper_import.h"

#include "platform/local_files.h"

#include "commands/utf8_text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <system_error>

namespace mirvak {

namespace {

namespace fs = std::filesystem;

// Lower case, because the look-up compares a lowered extension. These are the same seven as in
// `image_kinds`, so each accepted copy has a content type there.
constexpr std::array<std::string_view, 7> accepted_extensions { "jpg", "jpeg", "png", "gif", "bmp", "webp", "avif" };

// The text after the last dot of the last path component. A name that starts with its only dot
// (".png") is a hidden file without an extension.
std::optional<std::string_view> extension_of(std::string_view path)
{
    // "a.png/" is thus treated as "a.png". A lone "/" is left standing, and its empty name is
    // turned away below.
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    // A name that ends in its dot, such as "photo.", gives an empty extension rather than none;
    // the list of accepted extensions then rejects it.
    return name.substr(dot + 1);
}

std::string ascii_lower(std::string_view text)
{
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

}

Result<fs::path> copy_wallpaper(const fs::path& data_dir, std::string_view source_path, const WallpaperClock& now)
{
    auto extension = extension_of(source_path);
    if (!extension || !is_valid_utf8(*extension))
        return fail("Wallpaper must be an image file.");
    std::string lower_extension = ascii_lower(*extension);
    if (std::ranges::find(accepted_extensions, lower_extension) == accepted_extensions.end())
        return fail("Wallpaper must be an image file.");

    if (data_dir.empty())
        return fail("The application data folder is unknown.");

    std::error_code error;
    fs::path folder = fs::absolute(data_dir / wallpaper_folder_name, error);
    if (error)
        return fail(error.message());
    fs::create_directories(folder, error);
    if (error)
        return fail(error.message());

    auto since_epoch = now().time_since_epoch();
    if (since_epoch.count() < 0)
        return fail("The system clock is set before 1 January 1970.");
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();

    fs::path destination = folder / ("wallpaper-" + std::to_string(milliseconds) + "." + lower_extension);
    // The name is only as fine as a millisecond, so it may already be taken; the option makes the
    // copy replace that file instead of failing.
    fs::copy_file(fs::path(source_path), destination, fs::copy_options::overwrite_existing, error);
    if (error)
        return fail("Unable to copy image: " + error.message());

    // File names on Linux are plain bytes, so the folder part of the path may not be UTF-8 even
    // though the name added here is.
    if (!is_valid_utf8(destination.native()))
        return fail("Unable to store wallpaper path.");
    return destination;
}

Result<fs::path> resolve_wallpaper_file(const fs::path& data_dir, std::string_view requested_path)
{
    fs::path requested(requested_path);
    auto refuse = [&] { return fail("Not a wallpaper file: " + std::string(requested_path)); };
    // A relative path would be resolved against whatever the working folder happens to be.
    if (requested.empty() || !requested.is_absolute() || data_dir.empty())
        return refuse();

    auto file = regular_file_inside(data_dir / wallpaper_folder_name, requested);
    // The different reasons for a refusal are folded into one message that names just the
    // requested path.
    if (!file)
        return refuse();
    return file;
}

}
