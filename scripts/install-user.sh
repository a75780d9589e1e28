#!/usr/bin/env bash
# Installs a release archive (mirvak-desktop-<version>-linux-<arch>.tar.gz, made by
# scripts/package.sh) for the current user only, in the layout the app's updater replaces
# without root:
#
#   ~/.local/lib/mirvak-desktop/versions/<version>/   the unpacked tree (bin/, share/)
#   ~/.local/lib/mirvak-desktop/current -> versions/<version>
#   ~/.local/bin/mirvak-desktop -> the program under current/
#   ~/.local/share/applications, icons and metainfo: the desktop entry and icon, through current/
#
#   scripts/install-user.sh PACKAGE.tar.gz [--version X.Y.Z]
# Running it again with the same or another version switches `current` to it; nothing else of
# the user's (settings, database, credentials) is touched.
set -euo pipefail

package="${1:-}"
[[ -f "$package" ]] || { echo "install-user: usage: $0 PACKAGE.tar.gz [--version X.Y.Z]" >&2; exit 2; }
version=""
if [[ "${2:-}" == "--version" ]]; then version="${3:-}"; fi
if [[ -z "$version" && "$(basename "$package")" =~ ^mirvak-desktop-([0-9][0-9A-Za-z.+-]*)-linux-[a-z0-9_]+\.tar\.gz$ ]]; then
  version="${BASH_REMATCH[1]}"
fi
[[ "$version" =~ ^[0-9][0-9A-Za-z.+-]*$ ]] || { echo "install-user: cannot tell the version; pass --version" >&2; exit 2; }

root="$HOME/.local/lib/mirvak-desktop"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
staging="$root/versions/$version.partial"
rm -rf -- "$staging"
mkdir -p -- "$staging" "$HOME/.local/bin" "$data/applications" "$data/metainfo" "$data/icons/hicolor/128x128/apps"
tar -xzf "$package" -C "$staging" --no-same-owner
[[ -x "$staging/bin/mirvak-desktop" ]] || { rm -rf -- "$staging"; echo "install-user: $package holds no bin/mirvak-desktop" >&2; exit 1; }
rm -rf -- "$root/versions/$version"
mv -- "$staging" "$root/versions/$version"
ln -sfn "versions/$version" "$root/current.next"
mv -T -- "$root/current.next" "$root/current"

ln -sfn "$root/current/bin/mirvak-desktop" "$HOME/.local/bin/mirvak-desktop"
sed "s|^Exec=.*|Exec=$HOME/.local/bin/mirvak-desktop|" "$root/current/share/applications/com.mirvak.local.desktop" \
  > "$data/applications/com.mirvak.local.desktop"
ln -sfn "$root/current/share/icons/hicolor/128x128/apps/com.mirvak.local.png" \
  "$data/icons/hicolor/128x128/apps/com.mirvak.local.png"
ln -sfn "$root/current/share/metainfo/com.mirvak.local.metainfo.xml" "$data/metainfo/com.mirvak.local.metainfo.xml"
command -v update-desktop-database >/dev/null && update-desktop-database -q "$data/applications" || true
command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t "$data/icons/hicolor" || true
echo "install-user: version $version installed; start it with ~/.local/bin/mirvak-desktop or from the desktop menu"
