#pragma once
// The per-user installation the updater can replace without root:
//
//   ROOT/versions/<version>/bin/mirvak-desktop    one folder per installed version
//   ROOT/current -> versions/<version>             the version that starts
//
// The launcher, the desktop entry and the icons point through `current`, so switching versions
// is one atomic rename of that link: a half-unpacked or refused package never becomes current,
// and the version that was running stays on disk until the next update.

#include "app/result.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace mirvak {

inline constexpr std::string_view installed_program = "bin/mirvak-desktop";

struct UserInstall {
    std::filesystem::path root;
    // What a restart should run: ROOT/current/bin/mirvak-desktop.
    std::filesystem::path current_program() const { return root / "current" / installed_program; }
};

// The installation `program` (the running executable's real path) belongs to, or nothing when
// it was not started from one (a system package, a build folder).
[[nodiscard]] std::optional<UserInstall> find_user_install(const std::filesystem::path& program);

// Unpacks the release archive (a .tar.gz of the installed tree: bin/, share/) as `version` and
// makes it current. `version` must be a plain version text; the archive must hold the program.
// It holds folders and plain files only: a link, a device or any other kind of entry refuses
// the whole archive, and modes are normalised (0755 for folders and executables, 0644 for the
// rest; no set-id bits, nothing writable by others). Keeps the newest two older versions for
// going back by hand and removes the rest.
//
// The archive is read from `archive_descriptor`, from its start: the updater hands in the copy
// whose bytes it verified.
[[nodiscard]] Result<void> install_release(const UserInstall& install, std::string_view version, int archive_descriptor);
[[nodiscard]] Result<void> install_release(
    const UserInstall& install, std::string_view version, const std::filesystem::path& archive);

}
