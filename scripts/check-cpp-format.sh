#!/usr/bin/env bash
# Checks that the C++ of the host, the service and their tests keeps the layout of .clang-format.
# With --fix it rewrites the files instead. One formatter version for everyone: the layout of a
# line can change between clang-format releases, and the check must not flap.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
formatter="${CLANG_FORMAT:-clang-format-14}"
if ! command -v "$formatter" >/dev/null 2>&1; then
  echo "check-cpp-format: $formatter is missing (scripts/install-deps.sh test installs it)" >&2
  exit 1
fi

cd "$repo_root"
# The tracked and the new files that exist: a file moved or deleted in the working tree is still
# listed as tracked until the change is committed.
files=()
while read -r file; do
  [[ -f "$file" ]] && files+=("$file")
done < <(git ls-files --cached --others --exclude-standard -- 'host/*.cpp' 'host/*.h' 'service/*.cpp' 'service/*.h' \
  'tests/host/*.cpp' 'tests/host/*.h' 'common/*.cpp' 'common/*.h' | sort -u)
if [[ "${1:-}" == --fix ]]; then
  "$formatter" -i "${files[@]}"
  exit 0
fi
if ! "$formatter" --dry-run --Werror "${files[@]}"; then
  echo "check-cpp-format: the files above are not in the house layout; scripts/check-cpp-format.sh --fix rewrites them" >&2
  exit 1
fi
echo "check-cpp-format: ${#files[@]} files in the house layout"
