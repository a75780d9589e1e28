#!/usr/bin/env bash
# A program's command line, as a user at a terminal without a display meets it:
#   --version prints one line (the expected one) and succeeds;
#   --help prints the usage, naming --help and --version, and succeeds;
#   an unknown option is refused on stderr, naming the option, with status 2 and nothing on stdout.
# None of them may need a display: DISPLAY and WAYLAND_DISPLAY are removed.
#
#   tests/cli/command-line.sh PROGRAM "EXPECTED VERSION LINE"
set -uo pipefail

program="$1"
expected_version="$2"
failures=0
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

run() {
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work" timeout 20 "$program" "$@" >"$work/out" 2>"$work/err"
  echo $? >"$work/status"
}
check() {
  local what="$1" ok="$2"
  if [[ "$ok" != yes ]]; then
    echo "FAIL: $what" >&2
    echo "  status $(cat "$work/status"); stdout:" >&2; sed 's/^/    /' "$work/out" >&2
    echo "  stderr:" >&2; sed 's/^/    /' "$work/err" >&2
    failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
}


run --version
check "--version prints '$expected_version' and succeeds" \
  "$( [[ "$(cat "$work/status")" == 0 && "$(cat "$work/out")" == "$expected_version" && ! -s "$work/err" ]] && echo yes || echo no)"

run --help
check "--help prints the usage and succeeds" \
  "$( [[ "$(cat "$work/status")" == 0 ]] && grep -q -- '--help' "$work/out" && grep -q -- '--version' "$work/out" \
      && grep -qi '^usage' "$work/out" && echo yes || echo no)"

run --no-such-option
check "an unknown option is refused with status 2, naming it" \
  "$( [[ "$(cat "$work/status")" == 2 && ! -s "$work/out" ]] && grep -q -- '--no-such-option' "$work/err" && echo yes || echo no)"

exit $((failures > 0))
