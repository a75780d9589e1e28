#!/usr/bin/env bash
# Installs what the project needs on Debian 12, then the page tool-chain from package-lock.json.
#
#   scripts/install-deps.sh build   what building the app and its packages needs (scripts/package.sh)
#   scripts/install-deps.sh run     that, and what the running app needs (scripts/run-app.sh)
#   scripts/install-deps.sh test    that, and every test tool (scripts/test.sh; the default)
#
# Safe to run again: with everything present it touches neither apt nor npm and returns within
# a second.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
purpose="${1:-test}"
case "$purpose" in
  build | run | test) ;;
  *) echo "install-deps: usage: $0 [build|run|test]" >&2; exit 2 ;;
esac

build_packages=(
  build-essential cmake pkg-config g++
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libsodium-dev libbrotli-dev
  libsqlite3-dev nlohmann-json3-dev
  # npm ci compiles the page tests' SQLite module with node-gyp, which needs python3; the page
  # bundler comes from the same install.
  python3
  # The updater: the release archive it unpacks (it downloads with the HTTP library WebKit uses).
  libarchive-dev
  # The product service: HTTP (with TLS for calling Twitch), PostgreSQL, speech and MP3.
  libcpp-httplib-dev libssl-dev libpqxx-dev libespeak-ng-dev espeak-ng-data libmp3lame-dev
  # Its front door: Boost.Beast on Asio (headers only).
  libboost1.74-dev
)
# What the running app shows needs: the banner and buttons carry emoji, and the chat dock's
# pop-out button the symbol U+29C9, which a fresh Debian machine has no font for (they would show
# as empty boxes). STIX, a font of symbols without emoji, covers it.
runtime_packages=(
  fonts-noto-color-emoji fonts-stix
  # Chat read aloud: the webview plays the service's MP3 through GStreamer. -base has the
  # playback bin, type finding and audio conversion; -good has the MP3 parser and decoder
  # (mpegaudioparse, mpg123audiodec) and the audio sinks with autoaudiosink choosing among them.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
)
# The end-to-end suite drives the real window: a virtual display, a session bus, an unlocked
# keyring for the credential store, software GL, and WebKit's WebDriver.
test_packages=(
  libgtest-dev libgmock-dev
  webkit2gtk-driver xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools libgl1-mesa-dri
  imagemagick sqlite3
  # Typing into the GTK file dialog the wallpaper scenario opens, and finding the release
  # build's windows by their titles.
  xdotool
  # The service suite: a throw-away PostgreSQL cluster, an MP3 decoder, the release signer and
  # the load generator of its benchmark.
  postgresql mpg123 minisign wrk
  # The packages' checks: Debian's policy checker, the AppStream and desktop-entry validators,
  # and man for the manual pages.
  lintian appstream desktop-file-utils man-db
  # Starting the per-user install's desktop entry the way a desktop does.
  libglib2.0-bin
  # The C++ layout check (scripts/check-cpp-format.sh), at one version so it cannot flap.
  clang-format-14
  # The C++ checks of .clang-tidy (scripts/check-cpp-tidy.sh), likewise at one version. This one
  # also parses the C++23 library headers the trees use (std::expected).
  clang-tidy-22
)
wanted=("${build_packages[@]}")
[[ "$purpose" == build ]] || wanted+=("${runtime_packages[@]}")
[[ "$purpose" == test ]] && wanted+=("${test_packages[@]}")
# A node already on the machine (for example a newer one from another source) is kept;
# Debian's is only the fallback.
if ! command -v node >/dev/null 2>&1; then
  wanted+=(nodejs npm)
fi

# One dpkg-query for the whole list; a package it does not know is simply not printed.
declare -A installed=()
while read -r name status; do
  [[ "$status" == ii* ]] && installed["${name%%:*}"]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for package in "${wanted[@]}"; do
  [[ -n "${installed[$package]:-}" ]] || missing+=("$package")
done

if ((${#missing[@]} > 0)); then
  echo "install-deps: installing ${missing[*]}"
  as_root=()
  if [[ "$(id -u)" != 0 ]]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if ! command -v npm >/dev/null 2>&1; then
  echo "install-deps: node is present but npm is not; install npm for this node" >&2
  exit 1
fi

# node_modules/.package-lock.json is npm's record of the last install; it is newer than the
# lock file exactly when the tree matches it.
cd "$repo_root"
if [[ ! -d node_modules || ! -f node_modules/.package-lock.json \
      || package-lock.json -nt node_modules/.package-lock.json ]]; then
  echo "install-deps: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
fi
