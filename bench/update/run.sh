#!/usr/bin/env bash
# Update benchmark: how long the updater takes to download a release and check its signature,
# paired against curl plus the minisign tool doing the same (the yardstick), for this build's
# own release archive and for a 64 MiB one; then how long a restart takes (bench/update/restart.mjs).
# Packages are served by the real product service from its releases folder. Prints figures,
# never fails on them.
#
#   MIRVAK_BUILD_DIR=build-test bench/update/run.sh [RUNS]
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${MIRVAK_BUILD_DIR:-$repo_root/build-test}"
runs="${1:-10}"
port="${MIRVAK_BENCH_SERVICE_PORT:-17484}"
work="$(mktemp -d /tmp/mirvak-bench-update-XXXXXX)"
service_pid=""
cleanup() {
  [[ -n "$service_pid" ]] && kill "$service_pid" 2>/dev/null || true
  rm -rf -- "$work"
}
trap cleanup EXIT

minisign -G -W -p "$work/key.pub" -s "$work/key.key" >/dev/null
(cd "$build_dir" && cpack -G TGZ --config "$build_dir/CPackConfig.cmake" -B "$work/packages" >/dev/null)
release_archive="$(ls "$work"/packages/*.tar.gz)"
mkdir -p "$work/big/bin"
head -c 64M /dev/urandom >"$work/big/bin/mirvak-desktop"
tar -cf "$work/big.tar.gz" -C "$work/big" .  # random bytes do not compress; the name is what counts

mkdir -p "$work/releases/1/" "$work/data"
cp "$release_archive" "$work/releases/1/release.tar.gz"
cp "$work/big.tar.gz" "$work/releases/1/big.tar.gz"
for package in release big; do
  minisign -S -s "$work/key.key" -m "$work/releases/1/$package.tar.gz" -x "$work/$package.minisig" >/dev/null
done

"$build_dir/service/mirvak-service" --listen "127.0.0.1:$port" --database "sqlite://$work/data/service.db" \
  --data-dir "$work/data" --releases "$work/releases" >"$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 1 50); do
  curl -sf "http://127.0.0.1:$port/mvc/health" >/dev/null 2>&1 && break
  sleep 0.1
done

for package in release big; do
  url="http://127.0.0.1:$port/mvc/releases/1/$package.tar.gz"
  size="$(stat -c %s "$work/releases/1/$package.tar.gz")"
  echo "== download and signature check of a $((size / 1024)) KiB package: updater vs curl + minisign"
  farm-bench -n "$runs" --timeout 600 \
    --vs "sh -c 'curl -sf -o $work/out-b $url && minisign -Vq -p $work/key.pub -m $work/out-b -x $work/$package.minisig'" \
    -- "$build_dir/bench/update_fetch" "$url" "$work/$package.minisig" "$work/key.pub" "$work/out-a"
  echo
done

echo "== restart: asked for in the page until the restarted dashboard is visible, against a cold start"
MIRVAK_BINARY="$build_dir/host/mirvak-desktop" bash "$repo_root/scripts/with-test-session.sh" \
  node "$repo_root/bench/update/restart.mjs" --runs "$runs"
