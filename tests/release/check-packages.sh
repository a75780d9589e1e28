#!/usr/bin/env bash
# The packages scripts/package.sh made, checked as a distribution would check them: Debian's
# policy checker finds no error (its warnings are printed), the AppStream metainfo and the
# desktop entry inside the .deb validate, the manual pages render without a complaint, the
# .deb is named as Debian names packages, and the per-user archive holds the same tree.
#
#   tests/release/check-packages.sh PACKAGES_DIR [MAN_PAGE ...]
# The extra manual pages are ones the packages do not carry (the service's).
set -uo pipefail

packages="$1"
shift
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
check() {
  if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1" >&2; failures=$((failures + 1)); fi
}

shopt -s nullglob
debs=("$packages"/*.deb)
archives=("$packages"/*.tar.gz)
if ((${#debs[@]} != 1 || ${#archives[@]} != 1)); then
  echo "check-packages: expected one .deb and one .tar.gz in $packages" >&2
  exit 1
fi
deb="${debs[0]}"
archive="${archives[0]}"

package="$(dpkg-deb -f "$deb" Package)"
version="$(dpkg-deb -f "$deb" Version)"
architecture="$(dpkg-deb -f "$deb" Architecture)"
check "the .deb is named ${package}_${version}_${architecture}.deb" '[[ "$(basename "$deb")" == "${package}_${version}_${architecture}.deb" ]]'
check "the maintainer is a name with an address that can be written to" \
  '[[ "$(dpkg-deb -f "$deb" Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\.[a-z]+\>$ && "$(dpkg-deb -f "$deb" Maintainer)" != *.invalid\> ]]'

# lintian refuses to run as root without this; it only reads the package.
lintian_output="$work/lintian.txt"
lintian --allow-root --fail-on error --display-info --pedantic "$deb" >"$lintian_output" 2>&1
lintian_status=$?
sed 's/^/  lintian: /' "$lintian_output"
check "lintian finds no error in $(basename "$deb")" '[[ $lintian_status == 0 ]] && ! grep -q "^E: " "$lintian_output"'

dpkg-deb -x "$deb" "$work/deb"
tar -xzf "$archive" -C "$work" --one-top-level=archive
metainfo="$work/deb/usr/share/metainfo/com.mirvak.local.metainfo.xml"
entry="$work/deb/usr/share/applications/com.mirvak.local.desktop"
# --no-net: the machine checking may have no way out; the home page is checked by eye.
check "the AppStream metainfo validates" 'appstreamcli validate --no-net "$metainfo"'
check "the metainfo dates this release" 'grep -Eq "<release version=\"$version\" date=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\"" "$metainfo"'
check "the desktop entry validates" 'desktop-file-validate "$entry"'
for size in 48x48 64x64 128x128 256x256; do
  check "the icon comes at $size" '[[ "$(identify -format "%wx%h" "$work/deb/usr/share/icons/hicolor/$size/apps/com.mirvak.local.png")" == "$size" ]]'
done
check "the icon comes scalable" '[[ -s "$work/deb/usr/share/icons/hicolor/scalable/apps/com.mirvak.local.svg" ]]'
check "the .deb carries a copyright file and a changelog" \
  '[[ -s "$work/deb/usr/share/doc/$package/copyright" ]] && zcat "$work/deb/usr/share/doc/$package/changelog.gz" | head -n 1 | grep -q "^$package ($version)"'

man_pages=("$work"/deb/usr/share/man/man1/*.1.gz "$@")
for page in "${man_pages[@]}"; do
  # man prints groff's complaints (unknown macros, lines it cannot break) on stderr.
  check "the manual page $(basename "$page") renders cleanly" \
    '[[ -s "$page" ]] && MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>"$work/man.err" >/dev/null && ! [[ -s "$work/man.err" ]] || { cat "$work/man.err" >&2; false; }'
done

# The per-user archive is the same installation, rooted at its own prefix.
check "the archive holds the .deb's tree" \
  'diff <(cd "$work/deb/usr" && find . -type f | sort) <(cd "$work/archive" && find . -type f | sort)'

exit $((failures > 0))
