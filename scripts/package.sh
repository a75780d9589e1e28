#!/usr/bin/env bash
# Builds the application for users (no test hooks, the real Twitch and service addresses) and
# packages it: build-release/packages/ then holds a .deb for a system install and a .tar.gz for
# a per-user install (scripts/install-user.sh) and for signing as a release (scripts/release.sh),
# and the product service's .deb for operators (mirvak-service_<version>_<arch>.deb).
#
#   scripts/package.sh [extra cmake options, e.g. -DMIRVAK_SERVICE_BASE_URL=https://example.org/mvc]
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${MIRVAK_RELEASE_BUILD_DIR:-$repo_root/build-release}"
jobs="$(nproc 2>/dev/null || echo 2)"

bash "$repo_root/scripts/install-deps.sh" build
source "$repo_root/scripts/release-build-options.sh"
cmake -S "$repo_root" -B "$build_dir" "${release_cmake_options[@]}" -DMIRVAK_BUILD_SERVICE=ON "$@" >/dev/null
cmake --build "$build_dir" --parallel "$jobs" --target mirvak-desktop mirvak-service
rm -f "$build_dir"/packages/*.deb "$build_dir"/packages/*.tar.gz
(cd "$build_dir" && cpack -G "TGZ;DEB" >/dev/null && cpack --config CPackServiceConfig.cmake >/dev/null)
ls -1 "$build_dir"/packages/*.deb "$build_dir"/packages/*.tar.gz
