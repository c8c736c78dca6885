#!/usr/bin/env bash
# Builds the fuzz targets (libFuzzer, clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ (or $LUMORA_FUZZ_BUILD_DIR) and
# runs each for $LUMORA_FUZZ_SECONDS (30) seconds, starting from the seed
# corpus in fuzz/corpus/. New inputs go to the build folder, never into the
# checked-in corpus; a crash leaves its input in build-fuzz/artifacts/ and
# fails the run. Extra arguments name the targets to run (default: all).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${LUMORA_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${LUMORA_FUZZ_SECONDS:-30}

bash "$root/scripts/install-deps.sh" --test
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++
fi
cmake --build "$build" --parallel "$(nproc)"

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(listfile downloadlist settings searchpage lrc playlisttext skin tags)
mkdir -p "$build/artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  mkdir -p "$work"
  echo "== fuzz_$t: ${seconds} s"
  "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t-" "$work" "$root/fuzz/corpus/$t"
done
