#!/usr/bin/env bash
# Runs a command inside a private desktop session, the way the end-to-end tests and the
# benchmark need it: an empty home and XDG folders, a virtual X display, its own D-Bus session
# bus and an unlocked Secret Service keyring. Nothing of the caller's desktop, keyring or
# profile is seen or touched, and everything is removed when the command ends.
#
#   scripts/with-test-session.sh COMMAND [ARG ...]
#   scripts/with-test-session.sh --bus-and-keyring COMMAND [ARG ...]
#
# The second form keeps the caller's display and folders and gives the command only a fresh
# session bus and keyring; the end-to-end fixture uses it so that every scenario starts with
# an empty credential store in its own profile.
#
# Exits with the command's status; prints nothing of its own unless setting up fails.
set -euo pipefail

if [[ "${1:-}" == --bus-and-keyring ]]; then
  shift
  # dbus-daemon complains on stderr about resource limits it may not raise; that goes away,
  # while the command gets the real stderr back through descriptor 3.
  exec dbus-run-session -- bash "$0" --inside-bus "$@" 3>&2 2>/dev/null
fi

if [[ "${1:-}" == --inside-bus ]]; then
  # Second stage, run by dbus-run-session: the session bus is up. Put back the caller's
  # stderr, which the outer stage kept away from dbus-daemon's start-up noise.
  shift
  exec 2>&3 3>&-
  # --unlock reads the password from standard input and creates the default "login"
  # collection with it when the fresh keyring folder has none, so libsecret finds an
  # unlocked default collection and never prompts. In the foreground the daemon stays our
  # child, so it ends with the session instead of outliving it.
  keyring_output="$(mktemp "${TMPDIR:-/tmp}/mirvak-keyring.XXXXXX")"
  printf '%s' "mirvak-test-session" \
    | gnome-keyring-daemon --foreground --unlock --components=secrets >"$keyring_output" 2>&1 &
  keyring_pid=$!
  secret_service_up() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null \
      | grep -q 'boolean true'
  }
  for _ in $(seq 1 200); do
    secret_service_up && break
    if ! kill -0 "$keyring_pid" 2>/dev/null; then break; fi
    sleep 0.05
  done
  if ! secret_service_up; then
    echo "with-test-session: the keyring did not come up:" >&2
    cat "$keyring_output" >&2
    rm -f "$keyring_output"
    exit 1
  fi
  while IFS= read -r assignment; do
    [[ "$assignment" == [A-Z_]*=* ]] && export "${assignment?}"
  done <"$keyring_output"
  rm -f "$keyring_output"
  status=0
  "$@" || status=$?
  kill "$keyring_pid" 2>/dev/null || true
  wait "$keyring_pid" 2>/dev/null || true
  exit "$status"
fi

if (($# == 0)); then
  echo "usage: $0 COMMAND [ARG ...]" >&2
  exit 2
fi

for tool in Xvfb dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "with-test-session: $tool is missing; run scripts/install-deps.sh" >&2
    exit 1
  fi
done

session_dir="$(mktemp -d "${TMPDIR:-/tmp}/mirvak-session.XXXXXX")"
xvfb_pid=""

cleanup() {
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$session_dir"
}
trap cleanup EXIT

mkdir -p "$session_dir"/{home,config,data,cache,runtime}
chmod 0700 "$session_dir" "$session_dir"/{home,config,data,cache,runtime}
export HOME="$session_dir/home"
export XDG_CONFIG_HOME="$session_dir/config"
export XDG_DATA_HOME="$session_dir/data"
export XDG_CACHE_HOME="$session_dir/cache"
export XDG_RUNTIME_DIR="$session_dir/runtime"

# -displayfd lets the server take the first free display number itself and write it once it
# accepts connections, which is both the free-number search and the readiness wait.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
  3>"$session_dir/display" >"$session_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
display_number=""
for _ in $(seq 1 200); do
  # read succeeds only on a whole line, so a half-written number is never taken.
  if read -r display_number <"$session_dir/display" 2>/dev/null && [[ -n "$display_number" ]]; then
    break
  fi
  display_number=""
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "with-test-session: Xvfb failed to start:" >&2
    cat "$session_dir/xvfb.log" >&2
    exit 1
  fi
  sleep 0.05
done
if [[ -z "$display_number" ]]; then
  echo "with-test-session: Xvfb did not report a display within 10 s" >&2
  exit 1
fi
export DISPLAY=":$display_number"

# Only X11 exists here; software GL because the display has no GPU; no accessibility bus
# (nobody listens, and looking for one delays every GTK start).
unset WAYLAND_DISPLAY
export GDK_BACKEND=x11
export LIBGL_ALWAYS_SOFTWARE=1
export NO_AT_BRIDGE=1
# GTK's own file chooser, never a desktop portal's: the wallpaper scenario types into it, and a
# portal would be a separate program that the session may not have.
export GTK_USE_PORTAL=0
# No sound card either. The webview plays media through GStreamer's autoaudiosink, which takes
# the best-ranked audio sink that opens and, when none is left to try, a fake sink that still
# keeps time, so clips play for their real length and report "playing" and "ended" as they
# would to speakers. Ranking the real sinks out makes that choice the same on every machine,
# whether or not a sound server could be reached.
export GST_PLUGIN_FEATURE_RANK="pulsesink:NONE,alsasink:NONE,pipewiresink:NONE,jackaudiosink:NONE,oss4sink:NONE,osssink:NONE,openalsink:NONE${GST_PLUGIN_FEATURE_RANK:+,$GST_PLUGIN_FEATURE_RANK}"

# dbus-daemon complains on stderr about resource limits it may not raise; that goes to a log,
# while the command gets the real stderr back through descriptor 3. The command runs in a
# process group of its own so that an interrupt or a termination reaches all of it, not only
# the bus wrapper.
setsid dbus-run-session -- bash "$0" --inside-bus "$@" 3>&2 2>"$session_dir/dbus.log" &
command_group=$!
stop_command() {
  kill -"$1" -- -"$command_group" 2>/dev/null || true
  wait "$command_group" 2>/dev/null || true
  exit "$2"
}
trap 'stop_command INT 130' INT
trap 'stop_command TERM 143' TERM
status=0
wait "$command_group" || status=$?
exit "$status"
