#!/usr/bin/env bash
# Signs a release package with minisign and places it, with its manifest, in the product
# service's releases folder, where /checkDesktopUpdate.php finds it:
#
#   scripts/release.sh --package FILE --version 1.2.0 --target linux --arch x86_64 \
#     --secret-key minisign.key --releases /srv/mirvak/releases \
#     --base-url https://example.org/mvc/releases [--notes-file NOTES.md | --notes TEXT] [--pub-date ISO-8601]
#
# Layout: RELEASES/VERSION/PACKAGE, PACKAGE.minisig and manifest.json. Releasing the same version
# for another target or architecture adds to its manifest. The key may be password-protected:
# minisign asks on the terminal, or reads MIRVAK_MINISIGN_PASSWORD when that is set (for CI).
# The public key that goes into the app's build is the Base64 text of the .pub file.
set -euo pipefail

usage() { sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

package="" version="" target="" arch="" secret_key="" releases="" base_url="" notes="" pub_date=""
while [[ $# -gt 0 ]]; do
  [[ $# -ge 2 ]] || usage
  case "$1" in
    --package) package="$2" ;;
    --version) version="$2" ;;
    --target) target="$2" ;;
    --arch) arch="$2" ;;
    --secret-key) secret_key="$2" ;;
    --releases) releases="$2" ;;
    --base-url) base_url="${2%/}" ;;
    --notes) notes="$2" ;;
    --notes-file) notes="$(cat "$2")" ;;
    --pub-date) pub_date="$2" ;;
    *) usage ;;
  esac
  shift 2
done

for required in package version target arch secret_key releases base_url; do
  [[ -n "${!required}" ]] || { echo "release: --${required//_/-} is required" >&2; usage; }
done
[[ -f "$package" ]] || { echo "release: no package at $package" >&2; exit 1; }
# The service only reads version folders named like this, and the names become URL parts.
[[ "$version" =~ ^[0-9]+(\.[0-9]+){0,3}$ ]] || { echo "release: version must be numbers and dots, like 1.2.0" >&2; exit 1; }
[[ "$target" =~ ^[a-z0-9_]{1,32}$ && "$arch" =~ ^[a-z0-9_]{1,32}$ ]] \
  || { echo "release: target and arch are lower-case words, like linux and x86_64" >&2; exit 1; }
[[ -n "$pub_date" ]] || pub_date="$(date -u +%Y-%m-%dT%H:%M:%SZ)"

file_name="$(basename "$package")"
[[ "$file_name" =~ ^[A-Za-z0-9][A-Za-z0-9._+-]*$ ]] || { echo "release: package file name must be plain (letters, digits, . _ + -)" >&2; exit 1; }

release_dir="$releases/$version"
mkdir -p "$release_dir"
cp -- "$package" "$release_dir/$file_name.tmp"
mv -- "$release_dir/$file_name.tmp" "$release_dir/$file_name"

sign=(minisign -S -s "$secret_key" -m "$release_dir/$file_name" -x "$release_dir/$file_name.minisig"
  -t "mirvak $version $target-$arch $file_name")
if [[ -n "${MIRVAK_MINISIGN_PASSWORD:-}" ]]; then
  printf '%s\n' "$MIRVAK_MINISIGN_PASSWORD" | "${sign[@]}" >/dev/null
else
  "${sign[@]}" >/dev/null
fi

signature="$(base64 -w 0 "$release_dir/$file_name.minisig")"
url="$base_url/$version/$file_name"

# The manifest is merged, not overwritten, so each platform's package can be released in turn.
MANIFEST="$release_dir/manifest.json" VERSION="$version" NOTES="$notes" PUB_DATE="$pub_date" \
PLATFORM="$target-$arch" URL="$url" SIGNATURE="$signature" python3 - <<'PYTHON'
import json, os
path = os.environ["MANIFEST"]
try:
    with open(path, encoding="utf-8") as existing:
        manifest = json.load(existing)
except FileNotFoundError:
    manifest = {}
manifest["version"] = os.environ["VERSION"]
manifest["notes"] = os.environ["NOTES"]
manifest["pub_date"] = os.environ["PUB_DATE"]
manifest.setdefault("platforms", {})[os.environ["PLATFORM"]] = {
    "url": os.environ["URL"], "signature": os.environ["SIGNATURE"],
}
with open(path + ".tmp", "w", encoding="utf-8") as out:
    json.dump(manifest, out, indent=2)
    out.write("\n")
os.replace(path + ".tmp", path)
PYTHON

echo "release: $version for $target-$arch is in $release_dir ($url)"
