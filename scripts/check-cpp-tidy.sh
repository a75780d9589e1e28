#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over every C++ source of the host, the service and
# the common library, as the build at $1 (default build-test/) compiles them; every finding is an
# error. One version for everyone, as with the layout check: a newer clang-tidy brings new
# findings, and the check must not flap between machines.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-$repo_root/build-test}"
[[ -d "$build_dir" ]] && build_dir="$(cd "$build_dir" && pwd)"
tidy="${CLANG_TIDY:-clang-tidy-22}"
if ! command -v "$tidy" >/dev/null 2>&1; then
  echo "check-cpp-tidy: $tidy is missing (scripts/install-deps.sh test installs it)" >&2
  exit 1
fi
if [[ ! -f "$build_dir/compile_commands.json" ]]; then
  echo "check-cpp-tidy: $build_dir/compile_commands.json is missing; configure that build first" >&2
  exit 1
fi

# The sources as the build compiles them, ours only (no generated files, no tests).
mapfile -t files < <(node -e '
  const [commands, root] = process.argv.slice(1);
  const ours = new RegExp(`^${root.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}/(host|service|common)/`);
  const files = new Set(JSON.parse(require("node:fs").readFileSync(commands, "utf8")).map((entry) => entry.file).filter((file) => ours.test(file)));
  console.log([...files].sort().join("\n"));
' "$build_dir/compile_commands.json" "$repo_root")
if [[ ${#files[@]} -eq 0 ]]; then
  echo "check-cpp-tidy: no host, service or common sources in $build_dir/compile_commands.json" >&2
  exit 1
fi

jobs="$(nproc 2>/dev/null || echo 2)"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# clang's own warnings are the compiler's business (g++ with -Werror holds them); some of its
# warning names differ from g++'s, so unknown ones are not reported either.
status=0
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -n 4 "$tidy" -p "$build_dir" --quiet \
  --extra-arg=-Wno-unknown-warning-option --extra-arg=-Wno-sign-conversion >"$log" 2>&1 || status=$?
if [[ $status -ne 0 ]] || grep -qE '(warning|error):' "$log"; then
  grep -E -A 3 '(warning|error):' "$log" >&2 || cat "$log" >&2
  echo "check-cpp-tidy: findings above (.clang-tidy lists the checks; a deliberate exception carries a NOLINT with its reason)" >&2
  exit 1
fi
echo "check-cpp-tidy: ${#files[@]} files clean"
