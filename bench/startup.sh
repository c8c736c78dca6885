#!/usr/bin/env bash
# The player's start-up with an empty list (bench_startup --floor) against
# the floor, a bare Qt window with the same font (bench_startup_floor), and
# the floor linked with the player's libraries but not using them
# (bench_startup_floor_libs): N rounds (default 15), each program a fresh
# process per round, their order rotating, after one warm-up run of each
# that is not counted.
#   bash bench/startup.sh [rounds]
# Builds the three into $LUMORA_BUILD_DIR (default build/) first, unless
# LUMORA_NO_BUILD=1. Without a DISPLAY it starts its own Xvfb, and without
# a session bus its own dbus-daemon, as a desktop session has: without one,
# every Qt program forks to look for dbus-launch at start.
#
# Time is from the exec to the window exposed: the runner puts the wall
# clock in LUMORA_EXEC_T0 just before the exec (see bench/StartClock.h), so
# the dynamic loader's work is counted. Memory is VmHWM, the peak resident
# set, when the window is exposed. Goals: the player within 1.3 times the
# floor's time, and at most 40 MB.
#
# Where it may (root), it raises its own priority (nice -10, its Xvfb and
# the programs too), so builds running beside it disturb the timing less;
# LUMORA_BENCH_NICE=0 leaves it as it is. CPU time is printed beside the
# wall-clock time: on a busy machine it varies much less.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${LUMORA_BUILD_DIR:-$root/build}
rounds=${1:-15}
niced=no
if [ "${LUMORA_BENCH_NICE:-1}" != 0 ] && renice -n -10 -p $$ >/dev/null 2>&1; then niced=yes; fi

if [ "${LUMORA_NO_BUILD:-0}" != 1 ]; then
  LUMORA_BUILD_DIR=$build bash "$root/scripts/build.sh" --target bench_startup bench_startup_floor \
    bench_startup_floor_libs >/dev/null
fi
programs=("$build/bench/bench_startup --floor" "$build/bench/bench_startup_floor" "$build/bench/bench_startup_floor_libs")

xvfb_pid=
bus_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if [ -n "$bus_pid" ]; then kill "$bus_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  # A display number nobody uses: other benchmarks may run their own server.
  for n in $(seq 90 160); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then break; fi
  done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
  export DISPLAY=":$n"
fi

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-daemon >/dev/null; then
  bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile 2>/dev/null) || bus=
  if [ -n "$bus" ]; then
    bus_pid=$(sed -n 2p <<<"$bus")
    export DBUS_SESSION_BUS_ADDRESS
    DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
  fi
fi

cpu_busy() { awk '/^cpu /{ print $2+$3+$4+$7+$8, $5+$6 }' /proc/stat; }

run() { # program args… → its RESULT line
  local out
  # shellcheck disable=SC2068 # the program and its options, split on purpose
  out=$( (LUMORA_EXEC_T0=$EPOCHREALTIME exec $@ --quit-when-shown) 2>/dev/null) || { echo "failed: $*" >&2; return 1; }
  grep '^RESULT ' <<<"$out"
}

results=$(mktemp)
trap 'cleanup; rm -f "$results"' EXIT
for p in "${programs[@]}"; do run "$p" >/dev/null || exit 1; done

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
read -r busy0 idle0 < <(cpu_busy)
for ((r = 1; r <= rounds; r++)); do
  for ((k = 0; k < 3; k++)); do
    line=$(run "${programs[(r + k) % 3]}") || exit 1
    echo "$r $line" >>"$results"
  done
done
read -r busy1 idle1 < <(cpu_busy)
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo "Start-up, empty list: $rounds rounds, fresh process each, order rotating; display $DISPLAY;" \
  "session bus: $([ -n "$bus_pid" ] && echo own dbus-daemon || echo as found); raised priority: $niced"
echo "Machine: $(nproc) CPUs; load average before $load_before, after $load_after;" \
  "CPUs busy $(awk -v b=$((busy1 - busy0)) -v i=$((idle1 - idle0)) 'BEGIN{printf "%.0f", 100*b/(b+i)}')% during the runs (these runs included)"
awk '
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  {
    who = $3 == "floor" ? "floor" : $3 == "floor-libs" ? "floor+libs" : "player"
    for (f = 4; f <= NF; f++) { split($f, kv, "="); v[who, kv[1], $1] = kv[2] }
    rounds[$1] = 1; clock = v[who, "clock", $1]
  }
  END {
    n = 0; for (r in rounds) n++
    printf "%-10s %-27s %-12s %-24s %-24s %7s %7s %7s\n", "", "exec→shown ms med [min–max]", "exec→main",
      "CPU ms med [min–max]", "peak MB med [min–max]", "RSS MB", "anon MB", "file MB"
    split("player floor floor+libs", whos, " ")
    for (w = 1; w <= 3; w++) {
      who = whos[w]
      for (k = 1; k <= 7; k++) {
        key = k == 1 ? "shown_ms" : k == 2 ? "hwm_mb" : k == 3 ? "rss_mb" : k == 4 ? "anon_mb" : k == 5 ? "file_mb" : k == 6 ? "cpu_ms" : "main_ms"
        i = 0; for (r in rounds) a[++i] = v[who, key, r] + 0
        med[who, key] = median(a, n); lo[who, key] = a[1]; hi[who, key] = a[n]
      }
      printf "%-10s %6.1f [%6.1f–%6.1f]       %6.1f       %6.1f [%6.1f–%6.1f]   %5.1f [%5.1f–%5.1f]       %7.1f %7.1f %7.1f\n", who,
        med[who, "shown_ms"], lo[who, "shown_ms"], hi[who, "shown_ms"], med[who, "main_ms"], med[who, "cpu_ms"], lo[who, "cpu_ms"],
        hi[who, "cpu_ms"], med[who, "hwm_mb"], lo[who, "hwm_mb"],
        hi[who, "hwm_mb"], med[who, "rss_mb"], med[who, "anon_mb"], med[who, "file_mb"]
    }
    i = 0; for (r in rounds) a[++i] = v["player", "shown_ms", r] / v["floor", "shown_ms", r]
    paired = median(a, n)
    ratio = med["player", "shown_ms"] / med["floor", "shown_ms"]
    printf "player/floor time: %.2f (medians), %.2f (median of the per-round ratios) [%.2f–%.2f]; goal ≤ 1.30: %s\n",
      ratio, paired, a[1], a[n], paired <= 1.3 ? "met" : "not met"
    i = 0; for (r in rounds) a[++i] = v["player", "cpu_ms", r] / v["floor", "cpu_ms", r]
    printf "player/floor CPU time: %.2f (medians), %.2f (median of the per-round ratios) [%.2f–%.2f]\n",
      med["player", "cpu_ms"] / med["floor", "cpu_ms"], median(a, n), a[1], a[n]
    printf "player peak memory: %.1f MB (floor %.1f MB, %+.1f MB); goal ≤ 40 MB: %s\n", med["player", "hwm_mb"],
      med["floor", "hwm_mb"], med["player", "hwm_mb"] - med["floor", "hwm_mb"], med["player", "hwm_mb"] <= 40 ? "met" : "not met"
    i = 0; for (r in rounds) a[++i] = v["floor+libs", "shown_ms", r] - v["floor", "shown_ms", r]
    d = median(a, n)
    i = 0; for (r in rounds) a[++i] = v["floor+libs", "cpu_ms", r] - v["floor", "cpu_ms", r]
    printf "loading the player libraries alone (floor+libs - floor): %+.1f ms exec→shown, %+.1f ms CPU (medians of per-round differences), %+.1f MB peak\n",
      d, median(a, n), med["floor+libs", "hwm_mb"] - med["floor", "hwm_mb"]
    if (clock != "exec-t0") print "note: coarse clock (/proc/self/stat, 10 ms ticks) was used"
  }' "$results"
