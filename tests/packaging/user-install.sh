#!/usr/bin/env bash
# The per-user install and uninstall (scripts/install-user.sh), as a user whose home folder has
# a space and a dollar sign in its name meets them: the desktop entry validates
# and, launched the way a desktop launches it, starts the installed program; every icon size is
# in place; uninstalling removes the installation and leaves the user's data and files.
#
#   tests/packaging/user-install.sh BUILD_DIR
# BUILD_DIR is a configured and built tree; its install rules give the archive's layout. The
# program in the archive is replaced by a script that records how it was started, so the test
# needs no display.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
check() {
  if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1" >&2; failures=$((failures + 1)); fi
}

# The archive: this build's installation, with the program swapped for a recorder.
cmake --install "$build_dir" --prefix "$work/tree" >/dev/null
cat >"$work/tree/bin/mirvak-desktop" <<'RECORDER'
#!/bin/sh
printf '%s\n' "$0" >"$MIRVAK_LAUNCH_MARKER"
RECORDER
chmod 755 "$work/tree/bin/mirvak-desktop"
archive="$work/mirvak-desktop-9.9.9-linux-x86_64.tar.gz"
tar -czf "$archive" -C "$work/tree" .

export HOME="$work/home with space \$HOME"
unset XDG_DATA_HOME XDG_CONFIG_HOME
data="$HOME/.local/share"
mkdir -p "$HOME/.config/com.mirvak.local" "$data/com.mirvak.local/wallpapers" "$data/applications"
echo "the user's database" >"$HOME/.config/com.mirvak.local/mirvak_local.db"
echo "an image" >"$data/com.mirvak.local/wallpapers/wallpaper-1.png"
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=true\n' >"$data/applications/other.desktop"

bash "$repo_root/scripts/install-user.sh" "$archive" >/dev/null
entry="$data/applications/com.mirvak.local.desktop"
launcher="$HOME/.local/bin/mirvak-desktop"
check "the version is installed and current" '[[ "$(readlink "$HOME/.local/lib/mirvak-desktop/current")" == versions/9.9.9 ]]'
check "the launcher leads to the installed program" '[[ -x "$launcher" && "$(readlink -f "$launcher")" == "$HOME/.local/lib/mirvak-desktop/versions/9.9.9/bin/mirvak-desktop" ]]'
check "the desktop entry validates" 'desktop-file-validate "$entry"'
for icon in 48x48/apps/com.mirvak.local.png 64x64/apps/com.mirvak.local.png 128x128/apps/com.mirvak.local.png \
  256x256/apps/com.mirvak.local.png scalable/apps/com.mirvak.local.svg; do
  check "icon $icon is in place" '[[ -s "$data/icons/hicolor/$icon" ]]'
done
check "the metainfo is in place" '[[ -s "$data/metainfo/com.mirvak.local.metainfo.xml" ]]'

# Launched as the desktop launches it: GLib reads the entry's Exec line and starts it.
export MIRVAK_LAUNCH_MARKER="$work/launched"
gio launch "$entry"
for _ in $(seq 1 100); do [[ -s "$MIRVAK_LAUNCH_MARKER" ]] && break; sleep 0.05; done
check "the desktop entry starts the launcher by its whole path" '[[ "$(cat "$MIRVAK_LAUNCH_MARKER" 2>/dev/null)" == "$launcher" ]]'

bash "$repo_root/scripts/install-user.sh" --uninstall >"$work/uninstall.out"
check "uninstalling removes the installation, launcher, entry, icons and metainfo" \
  '[[ ! -e "$HOME/.local/lib/mirvak-desktop" && ! -e "$launcher" && ! -L "$launcher" && ! -e "$entry" ]] \
   && [[ -z "$(find "$data/icons" "$data/metainfo" -name "com.mirvak.local*" 2>/dev/null)" ]]'
check "uninstalling keeps the user's database, wallpapers and other entries" \
  '[[ -s "$HOME/.config/com.mirvak.local/mirvak_local.db" && -s "$data/com.mirvak.local/wallpapers/wallpaper-1.png" && -s "$data/applications/other.desktop" ]]'
check "uninstalling says what it kept" 'grep -q "Kept your data" "$work/uninstall.out"'
check "uninstalling twice is harmless" 'bash "$repo_root/scripts/install-user.sh" --uninstall | grep -q "nothing to remove"'

exit $((failures > 0))
