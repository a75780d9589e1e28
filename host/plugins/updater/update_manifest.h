#pragma once
// What the update endpoint answers, read into the one release this build may install: the
// manifest names a version and either one package or one per platform ("<target>-<arch>"),
// each with its address and its minisign signature.

#include "app/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace mirvak {

struct AvailableUpdate {
    std::string version;
    std::string notes;
    std::string pub_date;
    std::string url;
    std::string signature;
};

// Orders release versions: dotted numbers compared as numbers, so 1.10.0 is newer than 1.9.9;
// missing parts count as 0 (1.2 equals 1.2.0); a leading "v" is allowed; a pre-release
// ("1.2.0-beta.2") comes before its release and pre-releases order as semantic versions do;
// build metadata after "+" is ignored. Answers nothing for text that is not a version.
[[nodiscard]] std::optional<int> compare_versions(std::string_view left, std::string_view right);

// What the release key vouched for in the signature's trusted comment, "mirvak <version>
// <target>-<arch> <file>" (scripts/release.sh writes it), must be the release the manifest
// offers, for this platform, and newer than the running version: a genuine but older package,
// or one built for another platform, is refused however the manifest labels it. Fails with a
// text fit to show the user.
[[nodiscard]] Result<void> check_signed_release(std::string_view trusted_comment, const AvailableUpdate& offered,
    std::string_view target, std::string_view arch, std::string_view current_version);

// The release the manifest offers this platform, or nothing when it offers no version newer
// than `current_version` (an empty answer, HTTP 204, means the same). Fails with a text fit to
// show the user when the answer cannot be read or names no package for this platform.
[[nodiscard]] Result<std::optional<AvailableUpdate>> read_update_manifest(
    std::string_view body, std::string_view target, std::string_view arch, std::string_view current_version);

}
