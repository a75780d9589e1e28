#!/usr/bin/env bash
# Builds the app as a release into build/ (installing what the build needs first) and starts
# it. The release build talks to the real Twitch and product service.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$repo_root/build"
jobs="$(nproc 2>/dev/null || echo 2)"

bash "$repo_root/scripts/install-deps.sh"

cmake -S "$repo_root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DMIRVAK_BUILD_TESTS=OFF \
  -DMIRVAK_ALLOW_AUTOMATION=OFF >/dev/null
cmake --build "$build_dir" --parallel "$jobs" --target mirvak-desktop

exec "$build_dir/host/mirvak-desktop"
