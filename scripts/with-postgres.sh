#!/usr/bin/env bash
# Runs a command beside a throw-away PostgreSQL cluster:
#
#   scripts/with-postgres.sh CMD [ARGS...]
#
# The cluster lives in a fresh temporary folder, listens only on a Unix socket there, and is
# run by an unprivileged user (PostgreSQL refuses to run as root, and CI runs as root). CMD gets
# MIRVAK_TEST_POSTGRES_URL, a libpq address of the cluster's "postgres" database for a user that
# may create databases. The cluster is stopped and removed when CMD ends; CMD's exit status is
# this script's.
set -euo pipefail

if [[ $# -eq 0 ]]; then
  echo "usage: $0 CMD [ARGS...]" >&2
  exit 2
fi

pg_bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)"
if [[ -z "$pg_bin" || ! -x "$pg_bin/initdb" ]]; then
  echo "with-postgres: PostgreSQL server binaries not found (install the postgresql package)" >&2
  exit 1
fi

run_as=()
db_user="$(id -un)"
if [[ "$(id -u)" == 0 ]]; then
  db_user=mirvak-test
  if ! id "$db_user" >/dev/null 2>&1; then
    useradd --system --no-create-home --shell /usr/sbin/nologin "$db_user" 2>/dev/null \
      || id "$db_user" >/dev/null 2>&1
  fi
  run_as=(runuser -u "$db_user" --)
fi

cluster_dir="$(mktemp -d /tmp/mirvak-postgres.XXXXXX)"
chmod 0755 "$cluster_dir"
[[ "${#run_as[@]}" -gt 0 ]] && chown "$db_user" "$cluster_dir"
data_dir="$cluster_dir/data"
socket_dir="$cluster_dir"
# The socket is the only way in, so the port only names the socket file.
port=5432

cleanup() {
  "${run_as[@]}" "$pg_bin/pg_ctl" -D "$data_dir" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$cluster_dir"
}
trap cleanup EXIT

# Trust is enough: the socket folder is the cluster's own temporary folder and nothing listens
# on TCP.
"${run_as[@]}" "$pg_bin/initdb" -D "$data_dir" -U "$db_user" --auth=trust --encoding=UTF8 --no-locale \
  >"$cluster_dir/initdb.log" 2>&1 || { cat "$cluster_dir/initdb.log" >&2; exit 1; }
"${run_as[@]}" "$pg_bin/pg_ctl" -D "$data_dir" -l "$cluster_dir/server.log" -w -t 60 \
  -o "-c listen_addresses='' -c unix_socket_directories='$socket_dir' -p $port -c fsync=off -c max_connections=200" \
  start >/dev/null || { cat "$cluster_dir/server.log" >&2; exit 1; }

export MIRVAK_TEST_POSTGRES_URL="postgresql:///postgres?host=$socket_dir&port=$port&user=$db_user"
status=0
"$@" || status=$?
exit "$status"
