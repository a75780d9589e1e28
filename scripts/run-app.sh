#!/usr/bin/env bash
# Builds the app as a release into build/ (installing what the build needs first) and starts
# it. The release build talks to the real Twitch. The product service is a local one on SQLite,
# started here beside the app and stopped with it, unless the build is given another service
# address: MIRVAK_SERVICE_BASE_URL=https://example.org/mvc scripts/run-app.sh
#
#   scripts/run-app.sh [--build-only]    --build-only: build as for running, start nothing
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$repo_root/build"
jobs="$(nproc 2>/dev/null || echo 2)"
build_only=false
case "${1:-}" in
  "") ;;
  --build-only) build_only=true ;;
  *) echo "run-app: usage: $0 [--build-only]" >&2; exit 2 ;;
esac

bash "$repo_root/scripts/install-deps.sh" run
source "$repo_root/scripts/release-build-options.sh"

local_service_url="http://127.0.0.1:8787/mvc"
service_url="${MIRVAK_SERVICE_BASE_URL:-$local_service_url}"
targets=(mirvak-desktop)
[[ "$service_url" == "$local_service_url" ]] && targets+=(mirvak-service)

cmake -S "$repo_root" -B "$build_dir" "${release_cmake_options[@]}" \
  -DMIRVAK_SERVICE_BASE_URL="$service_url" >/dev/null
cmake --build "$build_dir" --parallel "$jobs" --target "${targets[@]}"
$build_only && exit 0

service_answers() { (exec 3<>/dev/tcp/127.0.0.1/8787) 2>/dev/null; }
if [[ "$service_url" != "$local_service_url" ]]; then
  exec "$build_dir/host/mirvak-desktop"
fi
if service_answers; then
  echo "run-app: a service already answers on 127.0.0.1:8787; using it"
  exec "$build_dir/host/mirvak-desktop"
fi

# The service keeps its SQLite file and releases folder in its own data folder.
"$build_dir/service/mirvak-service" --listen 127.0.0.1:8787 \
  --data-dir "${XDG_DATA_HOME:-$HOME/.local/share}/mirvak-service" &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  service_answers && break
  kill -0 "$service_pid" 2>/dev/null || { echo "run-app: the local service did not start" >&2; exit 1; }
  sleep 0.1
done

status=0
"$build_dir/host/mirvak-desktop" || status=$?
exit "$status"
