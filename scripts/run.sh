#!/usr/bin/env bash
# Installs what is missing, builds, and starts the player from its build
# folder (its data files sit beside it). Arguments go to the player: a list
# file to open.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${LUMORA_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" --target lumora

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: start the player from a desktop session (or set DISPLAY)." >&2
  exit 1
fi
cd "$build"
exec ./lumora "$@"
