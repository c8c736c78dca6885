#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite through
# CTest; then the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer (scripts/sanitize.sh), and each fuzz target for
# a bounded time on its seed corpus (scripts/fuzz.sh). Needs no display:
# widget tests use Qt's offscreen platform. Printing tests start a CUPS
# scheduler of their own (no system service needed); here they must find one,
# where a bare ctest run skips them. LUMORA_TEST_QUICK=1 runs the plain suite
# only, for a quick round while working.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${LUMORA_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh" --test
export LUMORA_REQUIRE_CUPS=1
bash "$root/scripts/build.sh"
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" "$@")
if [ "${LUMORA_TEST_QUICK:-0}" != 1 ]; then
  bash "$root/scripts/sanitize.sh" "$@"
  bash "$root/scripts/fuzz.sh"
fi
