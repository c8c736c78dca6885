#!/usr/bin/env bash
# Playback CPU, memory and pause/stop latency on a private PulseAudio server,
# beside mpv, Audacious, mpg123 and GStreamer (bench/bench_sound.py).
#   bench/bench_sound.sh [rounds] [seconds] [--sweep] [--no-latency] [--only NAME,...] [--out FILE]
# Builds bench_playback into $LUMORA_BUILD_DIR (default build/) first.
# Needs: scripts/install-deps.sh --dev.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${LUMORA_BUILD_DIR:-$root/build}
LUMORA_BUILD_DIR=$build bash "$root/scripts/build.sh" --target bench_playback >/dev/null
exec python3 "$root/bench/bench_sound.py" --bench-playback "$build/bench/bench_playback" "$@"
