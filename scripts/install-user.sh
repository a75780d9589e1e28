#!/usr/bin/env bash
# Installs a release archive (mirvak-desktop-<version>-linux-<arch>.tar.gz, made by
# scripts/package.sh) for the current user only, in the layout the app's updater replaces
# without root:
#
#   ~/.local/lib/mirvak-desktop/versions/<version>/   the unpacked tree (bin/, share/)
#   ~/.local/lib/mirvak-desktop/current -> versions/<version>
#   ~/.local/bin/mirvak-desktop -> the program under current/
#   $XDG_DATA_HOME (~/.local/share): the desktop entry, the icons and the metainfo, through current/
#
#   scripts/install-user.sh PACKAGE.tar.gz [--version X.Y.Z]
#   scripts/install-user.sh --uninstall
#
# Running it again with the same or another version switches `current` to it. Neither
# installing nor uninstalling touches anything else of the user's: the settings and local
# database, the imported wallpapers and the sign-ins in the keyring stay where they are.
set -euo pipefail

root="$HOME/.local/lib/mirvak-desktop"
launcher="$HOME/.local/bin/mirvak-desktop"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
entry="$data/applications/com.mirvak.local.desktop"
metainfo="$data/metainfo/com.mirvak.local.metainfo.xml"
icon_files=(48x48/apps/com.mirvak.local.png 64x64/apps/com.mirvak.local.png 128x128/apps/com.mirvak.local.png
  256x256/apps/com.mirvak.local.png scalable/apps/com.mirvak.local.svg)

refresh_desktop_caches() {
  if command -v update-desktop-database >/dev/null; then update-desktop-database -q "$data/applications" || true; fi
  if command -v gtk-update-icon-cache >/dev/null; then gtk-update-icon-cache -q -t "$data/icons/hicolor" || true; fi
}

# A path as one argument of a desktop entry's Exec key: in double quotes, with the characters
# the quoting reserves (" ` $ \) escaped, then every backslash doubled because the key's value
# is itself an escaped string, and % doubled because it starts a field code.
exec_quoted() {
  local path="$1" quoted="" char
  for ((i = 0; i < ${#path}; i++)); do
    char="${path:i:1}"
    case "$char" in
      '"' | '`' | '$') quoted+="\\\\$char" ;;
      '\') quoted+='\\\\' ;;
      '%') quoted+='%%' ;;
      *) quoted+="$char" ;;
    esac
  done
  printf '"%s"' "$quoted"
}

# Removes a link only when it leads into this installation, so a file of the user's own that
# happens to have the same name stays.
remove_our_link() {
  local link="$1"
  if [[ -L "$link" && "$(readlink -- "$link")" == "$root"/* ]]; then
    rm -f -- "$link"
  fi
}

if [[ "${1:-}" == --uninstall ]]; then
  (($# == 1)) || { echo "install-user: usage: $0 --uninstall" >&2; exit 2; }
  if [[ ! -d "$root" ]]; then
    echo "install-user: no per-user installation in $root; nothing to remove"
    exit 0
  fi
  remove_our_link "$launcher"
  remove_our_link "$metainfo"
  for icon in "${icon_files[@]}"; do remove_our_link "$data/icons/hicolor/$icon"; done
  # The desktop entry is a file this script wrote (with the launcher's path in it).
  if [[ -f "$entry" ]] && grep -q '^Icon=com.mirvak.local$' "$entry"; then rm -f -- "$entry"; fi
  rm -rf -- "$root"
  refresh_desktop_caches
  echo "install-user: removed the per-user installation. Kept your data: settings and chat history in"
  echo "  ${XDG_CONFIG_HOME:-$HOME/.config}/com.mirvak.local, wallpapers in $data/com.mirvak.local, and the"
  echo "  Twitch sign-ins in your keyring (remove them with the app's Disconnect button first if you want them gone)"
  exit 0
fi

package="${1:-}"
[[ -f "$package" ]] || { echo "install-user: usage: $0 PACKAGE.tar.gz [--version X.Y.Z] | --uninstall" >&2; exit 2; }
version=""
if [[ "${2:-}" == "--version" ]]; then version="${3:-}"; fi
if [[ -z "$version" && "$(basename "$package")" =~ ^mirvak-desktop-([0-9][0-9A-Za-z.+-]*)-linux-[a-z0-9_]+\.tar\.gz$ ]]; then
  version="${BASH_REMATCH[1]}"
fi
[[ "$version" =~ ^[0-9][0-9A-Za-z.+-]*$ ]] || { echo "install-user: cannot tell the version; pass --version" >&2; exit 2; }

staging="$root/versions/$version.partial"
rm -rf -- "$staging"
mkdir -p -- "$staging" "$(dirname "$launcher")" "$data/applications" "$data/metainfo"
tar -xzf "$package" -C "$staging" --no-same-owner
[[ -x "$staging/bin/mirvak-desktop" ]] || { rm -rf -- "$staging"; echo "install-user: $package holds no bin/mirvak-desktop" >&2; exit 1; }
rm -rf -- "$root/versions/$version"
mv -- "$staging" "$root/versions/$version"
ln -sfn "versions/$version" "$root/current.next"
mv -T -- "$root/current.next" "$root/current"

ln -sfn "$root/current/bin/mirvak-desktop" "$launcher"
exec_line="Exec=$(exec_quoted "$launcher")"
while IFS= read -r line || [[ -n "$line" ]]; do
  if [[ "$line" == Exec=* ]]; then printf '%s\n' "$exec_line"; else printf '%s\n' "$line"; fi
done <"$root/current/share/applications/com.mirvak.local.desktop" >"$entry.next"
mv -- "$entry.next" "$entry"
for icon in "${icon_files[@]}"; do
  # An archive of an older version may not carry every size.
  if [[ -f "$root/current/share/icons/hicolor/$icon" ]]; then
    mkdir -p -- "$(dirname "$data/icons/hicolor/$icon")"
    ln -sfn "$root/current/share/icons/hicolor/$icon" "$data/icons/hicolor/$icon"
  fi
done
ln -sfn "$root/current/share/metainfo/com.mirvak.local.metainfo.xml" "$metainfo"
refresh_desktop_caches
echo "install-user: version $version installed; start it with $launcher or from the desktop menu"
echo "install-user: to remove it again: $0 --uninstall"
