#!/usr/bin/env bash
# The README's run command as a new user meets it, on the release build it made: inside a
# private desktop session (scripts/with-test-session.sh: display, session bus, keyring, empty
# home), `scripts/run-app.sh` must start the local service, whose health check answers, and
# open the dashboard window, whose page then opens the setup wizard (a first start has no
# Twitch credentials), which shows that the page's script ran through its start-up over the
# bridge. A termination signal must then end the app, and the script must stop its service.
#
#   scripts/with-test-session.sh tests/release/run-app.sh
# Expects build/ to hold the release build (scripts/run-app.sh --build-only); leaves a screenshot
# and the script's output in test-artifacts/.
set -uo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
artifacts="$repo_root/test-artifacts"
mkdir -p "$artifacts"
log="$artifacts/release-run-app.log"
failures=0
check() {
  if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1" >&2; failures=$((failures + 1)); fi
}
wait_for() {
  local seconds="$1" condition="$2"
  for _ in $(seq 1 $((seconds * 10))); do
    eval "$condition" && return 0
    sleep 0.1
  done
  return 1
}
health_status() {
  local status=""
  if exec 3<>/dev/tcp/127.0.0.1/8787; then
    printf 'GET /mvc/health HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
    read -r -t 5 _ status _ <&3 || true
    exec 3>&-
  fi 2>/dev/null
  echo "$status"
}
# Ended, or ended and not yet reaped by `wait` (a zombie still answers kill -0).
process_ended() { [[ ! -e /proc/$1 ]] || grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
window_named() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }

if [[ -z "${DISPLAY:-}" ]]; then
  echo "release run: no display; run this through scripts/with-test-session.sh" >&2
  exit 1
fi
if (exec 3<>/dev/tcp/127.0.0.1/8787) 2>/dev/null; then
  echo "release run: something already answers on 127.0.0.1:8787; stop it first" >&2
  exit 1
fi

setsid bash "$repo_root/scripts/run-app.sh" >"$log" 2>&1 &
run_app=$!
stop_everything() { kill -TERM -- -"$run_app" 2>/dev/null; wait "$run_app" 2>/dev/null; }
trap stop_everything EXIT

check "the local service's health check answers 200" 'wait_for 120 "[[ \$(health_status) == 200 ]]"'
check "the dashboard window opens" 'wait_for 60 "window_named \"Mirvak Desktop Dashboard\""'
check "the dashboard's start-up opens the setup wizard on a first start" 'wait_for 60 "window_named \"Mirvak Setup Wizard\""'
# A window that stays one flat colour would mean a page that never drew: the dashboard has text,
# buttons and cards, hundreds of colours once anti-aliased.
dashboard_colours() {
  local id
  id="$(xdotool search --onlyvisible --name '^Mirvak Desktop Dashboard$' 2>/dev/null | head -n 1)"
  [[ -n "$id" ]] && import -window "$id" png:- 2>/dev/null | convert png:- -format '%k' info: 2>/dev/null
}
check "the dashboard draws its page" 'wait_for 60 "(( \$(dashboard_colours || echo 0) > 100 ))"'
import -window root "$artifacts/release-run-app.png" 2>/dev/null || true

# The app quits on a termination signal; the script then stops the service it started.
app_pid="$(pgrep -f -n "^$repo_root/build/host/mirvak-desktop\$" || true)"
check "the release program runs from build/" '[[ -n "$app_pid" ]]'
[[ -n "$app_pid" ]] && kill -TERM "$app_pid"
check "the app and the script end on a termination signal" 'wait_for 30 "process_ended $run_app"'
wait "$run_app" 2>/dev/null
status=$?
trap - EXIT
check "the script ends with status 0" '[[ $status == 0 ]]'
check "the script stops its service" '! (exec 3<>/dev/tcp/127.0.0.1/8787) 2>/dev/null'
check "the app printed no start-up failure" '! grep -E "cannot start|cannot open the main window|run-app: the local service did not start" "$log"'

if ((failures > 0)); then
  echo "release run: the output of scripts/run-app.sh ($log):" >&2
  tail -n 40 "$log" >&2
fi
exit $((failures > 0))
