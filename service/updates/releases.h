#pragma once
// The update manifest for `/checkDesktopUpdate.php`: the newest release in the operator's
// releases folder that has a package for the asked target and architecture. Each release is a
// folder named by its version holding `manifest.json` (written by scripts/release.sh):
//   {"version", "notes", "pub_date", "platforms": {"{target}-{arch}": {"url", "signature"}}}

#include "http/reply.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace mirvak::service {

using Version = std::array<long, 4>;

// "1.2.3" (one to four numbers); nothing for any other text.
std::optional<Version> parse_version(std::string_view text);

Reply check_for_update(const std::filesystem::path& releases_dir, std::string_view target, std::string_view arch,
    std::string_view current_version);

}
