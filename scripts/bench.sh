#!/usr/bin/env bash
# Benchmarks of the test build, each in a private desktop session: start-up against a minimal
# WebKitGTK program, then chat messages saved through the page bridge into the database, then
# one roster render of a channel at the Helix read limits, then an update download and a restart,
# against the fake Twitch on the ports
# the test build points at (17401-17403; MIRVAK_FAKE_PORT_BASE moves them for another build).
# Builds what is missing first; prints figures, never fails on them. The start-up figures come
# with the breakdown of where the app's time goes between exec and a visible dashboard.
#
#   scripts/bench.sh [--runs N] [--warmup N] [--settle-ms MS]     (options of the start-up bench)
#   MIRVAK_BUILD_DIR=DIR scripts/bench.sh ...      (another test build than build-test/)
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${MIRVAK_BUILD_DIR:-$repo_root/build-test}"

if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  echo "bench: no test build in $build_dir yet; run scripts/test.sh once first" >&2
  exit 1
fi
cmake --build "$build_dir" --parallel "$(nproc 2>/dev/null || echo 2)" --target mirvak-desktop minimal_webview update_fetch mirvak-service \
  >"$build_dir/bench-build.log" 2>&1 || {
  tail -n 30 "$build_dir/bench-build.log" >&2
  exit 1
}

# All run even when one of them cannot measure; the status says whether any failed.
export MIRVAK_BINARY="$build_dir/host/mirvak-desktop"
status=0
bash "$repo_root/scripts/with-test-session.sh" node "$repo_root/bench/startup/run.mjs" \
  --app "$MIRVAK_BINARY" --minimal "$build_dir/bench/minimal_webview" "$@" || status=$?
echo
bash "$repo_root/scripts/with-test-session.sh" node "$repo_root/bench/chat_saves/run.mjs" || status=$?
echo
bash "$repo_root/scripts/with-test-session.sh" node "$repo_root/bench/roster/run.mjs" || status=$?
echo
bash "$repo_root/scripts/with-test-session.sh" node "$repo_root/bench/chat_dock/run.mjs" || status=$?
echo
MIRVAK_BUILD_DIR="$build_dir" bash "$repo_root/bench/update/run.sh" || status=$?
echo
bash "$repo_root/bench/service/run.sh" "$build_dir" || status=$?
exit "$status"
