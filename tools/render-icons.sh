#!/usr/bin/env bash
# Draws every raster size of the application icon from its one source, icons/com.mirvak.local.svg:
# the hicolor sizes the packages install (icons/hicolor/<N>x<N>.png) and the 128-pixel icon the
# pages show (icons/icon.png). The results are committed; run this after changing the drawing.
# Needs rsvg-convert (Debian: librsvg2-bin) and optipng is used when present.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source_svg="$repo_root/icons/com.mirvak.local.svg"
command -v rsvg-convert >/dev/null || { echo "render-icons: rsvg-convert is missing (apt-get install librsvg2-bin)" >&2; exit 1; }

mkdir -p "$repo_root/icons/hicolor"
for size in 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" "$source_svg" -o "$repo_root/icons/hicolor/${size}x${size}.png"
done
cp "$repo_root/icons/hicolor/128x128.png" "$repo_root/icons/icon.png"
if command -v optipng >/dev/null; then
  optipng -quiet -o5 "$repo_root"/icons/hicolor/*.png "$repo_root/icons/icon.png"
fi
echo "render-icons: drew $(ls "$repo_root/icons/hicolor" | tr '\n' ' ')and icon.png"
