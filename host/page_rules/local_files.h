#pragma once
// Local files the pages may show: only images below the application data folder's `wallpapers`
// folder, where the wallpaper import puts its copies. A page turns such a path into an address
// on a scheme of its own (asset://localhost/<the path, percent-encoded>); everything else on
// disk stays out of reach, symbolic links that lead out of the folder included.

#include "app/result.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace mirvak {

inline constexpr std::string_view local_file_scheme = "asset";
inline constexpr std::string_view local_file_prefix = "asset://localhost/";

// Resolves the path part of a local-file address ("/%2Fhome%2F…%2Fwallpapers%2Fa.png") to the
// file it names, if that is a regular file inside `root`. The result is the resolved path.
[[nodiscard]] Result<std::filesystem::path> local_file_for(std::string_view encoded_path, const std::filesystem::path& root);

// The rule behind every local-file answer: `requested` names a regular file whose real path
// (symbolic links resolved) lies inside the real path of `folder`. Answers that real path.
[[nodiscard]] Result<std::filesystem::path> regular_file_inside(const std::filesystem::path& folder, const std::filesystem::path& requested);

// The image kinds the application takes in and shows: the wallpaper import accepts exactly
// these extensions, and local files and embedded images are served with these types.
struct ImageKind {
    std::string_view extension;    // lower case, without the dot
    std::string_view content_type;
};
inline constexpr std::array<ImageKind, 7> image_kinds { {
    { "jpg", "image/jpeg" },
    { "jpeg", "image/jpeg" },
    { "png", "image/png" },
    { "gif", "image/gif" },
    { "bmp", "image/bmp" },
    { "webp", "image/webp" },
    { "avif", "image/avif" },
} };

// The kind of an extension (without the dot, compared ignoring ASCII case); null when none.
const ImageKind* image_kind_for_extension(std::string_view extension);

// Content type of a local image by its extension; unknown kinds are served as plain bytes.
std::string_view local_file_content_type(const std::filesystem::path& path);

// "%2F" → "/", "+" stays "+"; an invalid escape or an encoded NUL gives an error.
[[nodiscard]] Result<std::string> percent_decode(std::string_view text);

}
