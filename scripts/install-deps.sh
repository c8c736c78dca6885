#!/usr/bin/env bash
# Installs the Debian packages the player needs to build, run and be tested.
# Idempotent: only missing packages are installed, and the package lists are
# refreshed only when something is missing.
#   scripts/install-deps.sh            build and run
#   scripts/install-deps.sh --test     also the tools the test suite uses
#   scripts/install-deps.sh --dev      also screenshots and benchmarks
set -euo pipefail

packages=(
  g++ cmake pkg-config ccache ninja-build
  qt6-base-dev libqt6sql6-sqlite libqt6svg6 qt6-svg-dev libpng-dev qt6-translations-l10n libmpv-dev libcurl4-openssl-dev
  qtkeychain-qt6-dev libtag1-dev libcups2-dev libbz2-dev unicode-data
  fonts-noto-cjk shared-mime-info desktop-file-utils
)
test_packages=(xdg-utils libglib2.0-bin ffmpeg poppler-utils fonts-droid-fallback python3-aiosmtpd openssl dbus playerctl
  clang libclang-rt-14-dev cups-daemon cups-client cups-filters xvfb at-spi2-core python3-pyatspi id3v2 python3-mutagen musepack-tools)
dev_packages=(xvfb xauth xdotool imagemagick libbenchmark-dev mpv trayer python3 curl
  pulseaudio pulseaudio-utils dbus audacious mpg123 gstreamer1.0-tools gstreamer1.0-plugins-good
  gstreamer1.0-pulseaudio)

for arg in "$@"; do
  case "$arg" in
    --test) packages+=("${test_packages[@]}") ;;
    --dev) packages+=("${test_packages[@]}" "${dev_packages[@]}") ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
