#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite through
# CTest. Needs no display: widget tests use Qt's offscreen platform.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${LUMORA_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh" --test
bash "$root/scripts/build.sh"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" "$@"
