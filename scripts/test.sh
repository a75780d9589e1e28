#!/usr/bin/env bash
# Builds the test configuration into build-test/ and runs every suite (host core, pages and
# the end-to-end scenarios in a real window) inside a private desktop session. The last lines
# printed are CTest's summary; the exit status is CTest's.
#
# The test build lets WebKitWebDriver drive the windows and points every outside address at
# the fakes on loopback, so no test reaches the real Twitch or the product service.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo_root"
build_dir="$repo_root/build-test"
jobs="$(nproc 2>/dev/null || echo 2)"

bash "$repo_root/scripts/install-deps.sh"

mkdir -p "$build_dir"
echo "test: configuring $build_dir"
if ! cmake -S "$repo_root" -B "$build_dir" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMIRVAK_BUILD_TESTS=ON \
    -DMIRVAK_ALLOW_AUTOMATION=ON \
    -DMIRVAK_TWITCH_IDENTITY_URL=http://127.0.0.1:17401 \
    -DMIRVAK_TWITCH_HELIX_URL=http://127.0.0.1:17402/helix \
    -DMIRVAK_TWITCH_EVENTSUB_URL=ws://127.0.0.1:17403/ws \
    -DMIRVAK_SERVICE_BASE_URL=http://127.0.0.1:17404/mvc \
    >"$build_dir/configure.log" 2>&1; then
  tail -n 40 "$build_dir/configure.log" >&2
  echo "test: configuring failed; the whole log is $build_dir/configure.log" >&2
  exit 1
fi

echo "test: building with $jobs jobs"
if ! cmake --build "$build_dir" --parallel "$jobs" >"$build_dir/build.log" 2>&1; then
  # The first errors say what broke; the rest of a failed parallel build is mostly echo.
  grep -E -m 10 -B 2 -A 6 'error|Error' "$build_dir/build.log" >&2 || tail -n 40 "$build_dir/build.log" >&2
  echo "test: building failed; the whole log is $build_dir/build.log" >&2
  exit 1
fi

mkdir -p "$repo_root/test-artifacts"
status=0
bash "$repo_root/scripts/with-test-session.sh" \
  ctest --test-dir "$build_dir" --output-on-failure --no-label-summary --parallel "$jobs" || status=$?
exit "$status"
