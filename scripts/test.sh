#!/usr/bin/env bash
# Builds the test configuration into build-test/ and runs every suite (host core, pages and
# the end-to-end scenarios in a real window) inside a private desktop session, after the host
# core's tests once more under the sanitizers in build-asan/ and after the release builds of
# scripts/run-app.sh and scripts/package.sh with their checks. The last lines printed are
# CTest's summary of the main run; the exit status fails when any part failed.
#
# The test build lets WebKitWebDriver drive the windows and points every outside address at
# the fakes on loopback, so no test reaches the real Twitch or the product service.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo_root"
build_dir="$repo_root/build-test"
jobs="$(nproc 2>/dev/null || echo 2)"

bash "$repo_root/scripts/install-deps.sh" test

mkdir -p "$build_dir"
echo "test: configuring $build_dir"
if ! cmake -S "$repo_root" -B "$build_dir" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMIRVAK_BUILD_TESTS=ON \
    -DMIRVAK_ALLOW_AUTOMATION=ON \
    -DMIRVAK_TWITCH_IDENTITY_URL=http://127.0.0.1:17401 \
    -DMIRVAK_TWITCH_HELIX_URL=http://127.0.0.1:17402/helix \
    -DMIRVAK_TWITCH_EVENTSUB_URL=ws://127.0.0.1:17403/ws \
    -DMIRVAK_TWITCH_CONSOLE_URL=http://127.0.0.1:17401 \
    -DMIRVAK_SERVICE_BASE_URL=http://127.0.0.1:17404/mvc \
    -DMIRVAK_UPDATE_PUBLIC_KEY="$(base64 -w 0 "$repo_root/tests/fixtures/release-key/mirvak-test.pub")" \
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

# The host core's tests once more under AddressSanitizer and UBSan, in a build of their own (Debug,
# only the core and its tests: no window, no pages, no service), so memory and undefined-behaviour
# faults fail the run too. Any finding ends the test process that tripped it.
asan_dir="$repo_root/build-asan"
mkdir -p "$asan_dir"
echo "test: host core under the address and undefined-behaviour sanitizers in $asan_dir"
if cmake -S "$repo_root" -B "$asan_dir" -DCMAKE_BUILD_TYPE=Debug -DMIRVAK_BUILD_TESTS=ON -DMIRVAK_BUILD_SERVICE=OFF       -DMIRVAK_SANITIZE=address,undefined >"$asan_dir/configure.log" 2>&1     && cmake --build "$asan_dir" --parallel "$jobs" --target host_tests >"$asan_dir/build.log" 2>&1; then
  # Only host_tests is built; CTest names the secret-store suite it did not build *_NOT_BUILT,
  # and the command-line check needs the program, which this build leaves out.
  if ctest --test-dir "$asan_dir" -L host -E '_NOT_BUILT$|^host_command_line$' --output-on-failure --no-label-summary --parallel "$jobs"       >"$asan_dir/ctest.log" 2>&1; then
    tail -n 3 "$asan_dir/ctest.log"
  else
    grep -E -A 40 'Failure|ERROR: AddressSanitizer|runtime error' "$asan_dir/ctest.log" | head -n 80 >&2 || true
    tail -n 20 "$asan_dir/ctest.log" >&2
    echo "test: host tests failed under the sanitizers; the whole log is $asan_dir/ctest.log" >&2
    status=1
  fi
else
  grep -E -m 10 -B 2 -A 6 'error|Error' "$asan_dir/build.log" >&2 || tail -n 40 "$asan_dir/configure.log" >&2
  echo "test: the sanitizer build failed; the logs are in $asan_dir" >&2
  status=1
fi

# The README's two other commands, built exactly as they build: scripts/run-app.sh's release build
# in build/ and scripts/package.sh's packages in build-release/ (optimised further than the test
# build, which once hid a release build that did not compile). Then what a user and a packager
# see of them: no compiler warning, packages that pass Debian's and AppStream's checks, and
# scripts/run-app.sh itself, in a private session, opening the dashboard beside its service.
release_log="$repo_root/test-artifacts/release-build.log"
echo "test: the release builds of scripts/run-app.sh (build/) and scripts/package.sh (build-release/)"
if bash "$repo_root/scripts/run-app.sh" --build-only >"$release_log" 2>&1 \
    && bash "$repo_root/scripts/package.sh" >>"$release_log" 2>&1; then
  if grep -E -B 4 -A 4 'warning:' "$release_log" >&2; then
    echo "test: the release builds print compiler warnings; the whole log is $release_log" >&2
    status=1
  fi
  bash "$repo_root/tests/release/check-packages.sh" "$repo_root/build-release/packages" || status=1
  bash "$repo_root/scripts/with-test-session.sh" bash "$repo_root/tests/release/run-app.sh" || status=1
else
  grep -E -m 10 -B 2 -A 6 'error|Error' "$release_log" >&2 || tail -n 40 "$release_log" >&2
  echo "test: a release build failed; the whole log is $release_log" >&2
  status=1
fi

# The service suite's PostgreSQL cases need a server: a throw-away cluster lives for this run.
bash "$repo_root/scripts/with-test-session.sh" bash "$repo_root/scripts/with-postgres.sh" \
  ctest --test-dir "$build_dir" --output-on-failure --no-label-summary --parallel "$jobs" || status=$?
exit "$status"
