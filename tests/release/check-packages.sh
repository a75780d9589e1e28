#!/usr/bin/env bash
# The packages scripts/package.sh made, checked as a distribution would check them: Debian's
# policy checker finds no error in either .deb (its warnings are printed), the AppStream
# metainfo and the desktop entry inside the desktop .deb validate, the manual pages render
# without a complaint, the .debs are named as Debian names packages, the per-user archive holds
# the desktop .deb's tree, and the service's systemd unit verifies, is hardened and starts the
# packaged program with the packaged configuration.
#
#   tests/release/check-packages.sh PACKAGES_DIR
set -uo pipefail

packages="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
check() {
  if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1" >&2; failures=$((failures + 1)); fi
}

shopt -s nullglob
debs=("$packages"/mirvak-desktop_*.deb)
archives=("$packages"/mirvak-desktop-*.tar.gz)
service_debs=("$packages"/mirvak-service_*.deb)
if ((${#debs[@]} != 1 || ${#archives[@]} != 1 || ${#service_debs[@]} != 1)); then
  echo "check-packages: expected one desktop .deb, one .tar.gz and one service .deb in $packages" >&2
  exit 1
fi
deb="${debs[0]}"
archive="${archives[0]}"
service_deb="${service_debs[0]}"

# What every .deb must be: named as Debian names it, with a real maintainer, no lintian error,
# a copyright file and a changelog of its version.
check_debian_package() {
  local file="$1" package version architecture output status
  package="$(dpkg-deb -f "$file" Package)"
  version="$(dpkg-deb -f "$file" Version)"
  architecture="$(dpkg-deb -f "$file" Architecture)"
  check "the .deb is named ${package}_${version}_${architecture}.deb" '[[ "$(basename "$file")" == "${package}_${version}_${architecture}.deb" ]]'
  check "$package's maintainer is a name with an address that can be written to" \
    '[[ "$(dpkg-deb -f "$file" Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\.[a-z]+\>$ && "$(dpkg-deb -f "$file" Maintainer)" != *.invalid\> ]]'
  # lintian refuses to run as root without --allow-root; it only reads the package.
  output="$work/lintian-$package.txt"
  lintian --allow-root --fail-on error --display-info --pedantic "$file" >"$output" 2>&1
  status=$?
  sed 's/^/  lintian: /' "$output"
  check "lintian finds no error in $(basename "$file")" '[[ $status == 0 ]] && ! grep -q "^E: " "$output"'
  dpkg-deb -x "$file" "$work/$package"
  check "$package carries a copyright file and a changelog of this version" \
    '[[ -s "$work/$package/usr/share/doc/$package/copyright" ]] && zcat "$work/$package/usr/share/doc/$package/changelog.gz" | head -n 1 | grep -q "^$package ($version)"'
  local page
  for page in "$work/$package"/usr/share/man/man1/*.1.gz; do
    # man prints groff's complaints (unknown macros, lines it cannot break) on stderr.
    check "the manual page $(basename "$page") renders cleanly" \
      'MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>"$work/man.err" >/dev/null && ! [[ -s "$work/man.err" ]] || { cat "$work/man.err" >&2; false; }'
  done
}

check_debian_package "$deb"
check_debian_package "$service_deb"

version="$(dpkg-deb -f "$deb" Version)"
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

# The per-user archive is the same installation, rooted at its own prefix.
check "the archive holds the .deb's tree" \
  'diff <(cd "$work/deb/usr" && find . -type f | sort) <(cd "$work/archive" && find . -type f | sort)'

# The service's unit, with its paths pointed into the unpacked package: systemd accepts it, its
# hardening scores low exposure, and the program it starts serves with the packaged configuration.
service_root="$work/mirvak-service"
sed "s|/usr/bin/mirvak-service|$service_root/usr/bin/mirvak-service|; s|/etc/mirvak-service|$service_root/etc/mirvak-service|" \
  "$service_root/lib/systemd/system/mirvak-service.service" >"$work/mirvak-service.service"
check "systemd accepts the service's unit" 'systemd-analyze verify --man=no "$work/mirvak-service.service"'
check "the unit's hardening leaves a low exposure (under 3 of 10)" \
  'systemd-analyze security --offline=yes --threshold=30 "$work/mirvak-service.service" >"$work/security.txt" 2>&1 || { tail -n 3 "$work/security.txt" >&2; false; }'
check "the packaged configuration lists only options the program knows" \
  '"$service_root/usr/bin/mirvak-service" --config "$service_root/etc/mirvak-service/mirvak-service.conf" --listen 127.0.0.1:0 \
     --data-dir "$work/service-data" >"$work/service.out" 2>&1 & service_pid=$!; \
   for _ in $(seq 1 50); do grep -q "listening on" "$work/service.out" && break; sleep 0.1; done; \
   grep -q "listening on" "$work/service.out"; started=$?; kill -TERM $service_pid 2>/dev/null; wait $service_pid; stopped=$?; \
   [[ $started == 0 && $stopped == 0 ]] || { cat "$work/service.out" >&2; false; }'

exit $((failures > 0))
