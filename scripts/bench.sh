#!/usr/bin/env bash
# Start-up benchmark of the test build against a minimal WebKitGTK program, in a private
# desktop session. Builds what is missing first; prints figures, never fails on them.
#
#   scripts/bench.sh [--runs N] [--warmup N] [--settle-ms MS]
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$repo_root/build-test"

if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
  echo "bench: no test build yet; run scripts/test.sh once first" >&2
  exit 1
fi
cmake --build "$build_dir" --parallel "$(nproc 2>/dev/null || echo 2)" --target mirvak-desktop minimal_webview \
  >"$build_dir/bench-build.log" 2>&1 || {
  tail -n 30 "$build_dir/bench-build.log" >&2
  exit 1
}

exec bash "$repo_root/scripts/with-test-session.sh" node "$repo_root/bench/startup/run.mjs" "$@"
