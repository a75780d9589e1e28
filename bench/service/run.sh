#!/usr/bin/env bash
# The product service under mixed dashboard traffic (bench/service/mix.lua): heartbeats, list
# reads and list changes from many users, with token validation cached as in production. Runs
# on SQLite and on PostgreSQL (a throw-away cluster from scripts/with-postgres.sh when
# MIRVAK_TEST_POSTGRES_URL is not set) and prints requests per second and latency percentiles.
# A benchmark, not a test: it never fails on the figures.
#
#   bench/service/run.sh [BUILD_DIR] [--seconds N] [--connections "16 64 256"] [--held N]
#
# After the mixed traffic at each number of connections, it holds N slow and N idle connections
# open (bench/service/hold.mjs, 1000 each by default) and prints the latency of /mvc/health probes
# meanwhile.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="$repo_root/build-test"
seconds=15
connections="16 64 256"
held=1000
while [[ $# -gt 0 ]]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --connections) connections="$2"; shift 2 ;;
    --held) held="$2"; shift 2 ;;
    *) build_dir="$1"; shift ;;
  esac
done
binary="$build_dir/service/mirvak-service"
[[ -x "$binary" ]] || { echo "bench: no $binary; build the mirvak-service target first" >&2; exit 1; }

if [[ -z "${MIRVAK_TEST_POSTGRES_URL:-}" ]]; then
  exec "$repo_root/scripts/with-postgres.sh" "$0" "$build_dir" --seconds "$seconds" --connections "$connections" --held "$held"
fi

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

export BENCH_USERS=50
node "$repo_root/bench/service/fakeTwitch.mjs" >"$work/twitch.json" 2>"$work/twitch.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s "$work/twitch.json" ]] && break; sleep 0.1; done
identity_url="$(sed -E 's/.*"identityUrl":"([^"]+)".*/\1/' "$work/twitch.json")"
helix_url="$(sed -E 's/.*"helixUrl":"([^"]+)".*/\1/' "$work/twitch.json")"

pg_database="svc_bench_$$"
psql "$MIRVAK_TEST_POSTGRES_URL" -q -c "CREATE DATABASE $pg_database"
pg_url="${MIRVAK_TEST_POSTGRES_URL/\/postgres\?//$pg_database?}"

echo "service benchmark: ${seconds}s per run, at $connections connections, 2 wrk threads, $BENCH_USERS users"
echo "mix: 60% heartbeat, 30% raid-target list, 10% raid-target add/remove (Helix lookup on add)"
for database in "sqlite://$work/service.db" "$pg_url"; do
  kind="${database%%:*}"
  "$binary" --listen 127.0.0.1:0 --database "$database" --data-dir "$work/data-$kind" --rate-limit 0 \
    --address-rate-limit 0 --max-connections-per-address 4096 --access-log off \
    --twitch-identity-url "$identity_url" --twitch-helix-url "$helix_url" >"$work/service-$kind.log" 2>&1 &
  service_pid=$!
  pids+=("$service_pid")
  for _ in $(seq 100); do grep -q 'listening on' "$work/service-$kind.log" && break; sleep 0.1; done
  base="$(grep -o 'http://[^ ]*' "$work/service-$kind.log" | head -n 1)"
  origin="${base%/mvc}"
  # Warm-up: every token checked once and the tables touched.
  wrk -t 2 -c 16 -d 2s -s "$repo_root/bench/service/mix.lua" "$origin" >/dev/null
  for count in $connections; do
    result="$(wrk -t 2 -c "$count" -d "${seconds}s" --latency -s "$repo_root/bench/service/mix.lua" "$origin" | grep '^RESULT')"
    printf '%-10s %4s connections  %s\n' "$kind" "$count" "${result#RESULT }"
  done
  # The hold needs more descriptors than the usual 1024 for itself.
  result="$(bash -c 'ulimit -n 8192 2>/dev/null || ulimit -n "$(ulimit -Hn)"; exec node "$@"' _ \
    "$repo_root/bench/service/hold.mjs" "$base" --idle "$held" --slow "$held" --seconds "$seconds" | grep '^RESULT')"
  printf '%-10s /health with %s slow and %s idle connections held  %s\n' "$kind" "$held" "$held" "${result#RESULT }"
  kill "$service_pid"; wait "$service_pid" 2>/dev/null || true
done
kill "${pids[0]}"; wait "${pids[0]}" 2>/dev/null || true
cat "$work/twitch.log"
