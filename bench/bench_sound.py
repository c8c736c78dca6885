#!/usr/bin/env python3
"""CPU and memory of playing one song on a real sound server, beside peer players.

    bench_sound.py [rounds] [seconds] --bench-playback PATH [--sweep] [--no-latency] [--only NAME,...]

Starts a private PulseAudio daemon with a null sink as its default sink, in a
folder of its own (nothing reaches a user's server), makes the test song with
bench_playback --make-song, and plays it through the program's back end
(bench_playback), the mpv and Audacious players, and mpg123 and GStreamer when
installed, interleaved over the rounds. Then the same without a sound server
(null outputs). For each run: CPU-seconds per minute of the whole process and
of each thread, from 2 s after start to 1 s before the song ends (start-up and
shut-down left out), the daemon's CPU in the same window, and the peak
resident memory (VmHWM just before the end).

Then, unless --no-latency: how long after the program's back end is told to
pause or stop its sound stops reaching the sink, from a recording of the null
sink's monitor (see measure_latency).

--sweep adds the mpv command line with buffer options, on the options the
back end sets, to the rounds and the latency measurement.
"""

import argparse
import bisect
import ctypes
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import tempfile
import threading
import time
from array import array

CLK_TCK = os.sysconf("SC_CLK_TCK")
RATE = 44100
FRAME = 4  # s16le stereo
KB_PER_MB = 1024

# The mpv program set up as the back end sets up libmpv: libmpv's own
# defaults that differ from the program's (no config, OSC, terminal or input
# devices), then what src/player/MpvPlayer.cpp sets; so option sweeps on
# the command line stand for the back end.
MPV_AS_BACK_END = ["--no-config", "--osc=no", "--no-terminal", "--input-terminal=no", "--input-vo-keyboard=no",
                   "--input-media-keys=no", "--ytdl=no", "--load-unsafe-playlists=no", "--video=no",
                   "--gapless-audio=no", "--load-scripts=no", "--load-osd-console=no", "--load-stats-overlay=no",
                   "--load-auto-profiles=no", "--input-default-bindings=no", "--volume=100"]
SWEEP = {
    "default": [],
    "ab1": ["--audio-buffer=1"],
    "pb500": ["--pulse-buffer=500"],
    "pb1000": ["--pulse-buffer=1000"],
    "pb2000": ["--pulse-buffer=2000"],
    "ab1+pb1000": ["--audio-buffer=1", "--pulse-buffer=1000"],
    "ab2+pb2000": ["--audio-buffer=2", "--pulse-buffer=2000"],
}


# ---------------------------------------------------------------- /proc

def read_threads(pid):
    """{tid: (name, ticks, ns)} of a live process, or None once it is gone."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return None
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/stat", "rb") as f:
                line = f.read()
            with open(f"/proc/{pid}/task/{tid}/schedstat", "rb") as f:
                ns = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            continue
        open_, close = line.index(b"("), line.rindex(b")")
        fields = line[close + 2:].split()
        out[tid] = (line[open_ + 1:close].decode(errors="replace"), int(fields[11]) + int(fields[12]), ns)
    return out


def process_ticks(pid):
    """utime + stime of the whole process, exited threads included."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            line = f.read()
    except OSError:
        return None
    fields = line[line.rindex(b")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def status_kb(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


def find_descendant(pid, name):
    """The first process below pid whose command name is name."""
    todo = [pid]
    while todo:
        p = todo.pop(0)
        try:
            with open(f"/proc/{p}/comm") as f:
                if f.read().strip() == name:
                    return p
        except OSError:
            pass
        todo.extend(children(p))
    return None


def memory_mb(pid):
    """Resident memory now: anonymous (heap, stacks, buffers: the process's
    own) and file-backed (mostly its libraries' code; PSS and private pages
    would depend on what else on the machine maps the same libraries)."""
    anon, files = status_kb(pid, "RssAnon"), status_kb(pid, "RssFile")
    return {"anon": anon / KB_PER_MB, "file": files / KB_PER_MB} if anon is not None and files is not None else None


class Tracker:
    """CPU of a process over a window, from each thread's schedstat run time
    (nanoseconds). Polled through the window so that a thread which ends
    inside it still counts up to its last poll; the process's stat (10 ms
    ticks, exited threads included) is kept as a cross-check."""

    def __init__(self, pid):
        self.pid = pid
        self.first, self.last, self.names = {}, {}, {}
        self.t0 = self.t1 = self.ticks0 = self.ticks1 = None

    def poll(self):
        t = time.monotonic()
        ticks = process_ticks(self.pid)
        threads = read_threads(self.pid)
        if ticks is None or threads is None:
            return False
        start = self.t0 is None
        for tid, (name, _, ns) in threads.items():
            # A thread born inside the window counts from its birth.
            self.first.setdefault(tid, ns if start else 0)
            self.last[tid] = ns
            self.names[tid] = name
        if start:
            self.t0, self.ticks0 = t, ticks
        self.t1, self.ticks1 = t, ticks
        return True

    def figures(self):
        """Whole-process CPU-s per minute, the same from ticks, and CPU-s per
        minute by thread name (threads of one name added up)."""
        span = self.t1 - self.t0
        by_name = {}
        for tid, ns in self.last.items():
            name = self.names[tid]
            by_name[name] = by_name.get(name, 0) + (ns - self.first[tid]) / 1e9 * 60 / span
        whole = sum(by_name.values())
        return whole, (self.ticks1 - self.ticks0) / CLK_TCK * 60 / span, by_name, span


# ---------------------------------------------------------------- sound server

class SoundServer:
    """A PulseAudio daemon of our own: null sink as the default sink, a unix
    socket in a private folder, no autospawn, no D-Bus, no session. It runs
    as root too (with a warning) when it is not the system instance."""

    def __init__(self, folder):
        self.folder = folder
        self.socket = os.path.join(folder, "run", "native")
        os.makedirs(os.path.join(folder, "run", "pulse"), exist_ok=True)
        self.env = dict(os.environ)
        home = os.path.join(folder, "home")
        os.makedirs(home, exist_ok=True)
        self.env.update({
            "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"), "XDG_DATA_HOME": os.path.join(home, ".local/share"),
            "XDG_RUNTIME_DIR": os.path.join(folder, "run"),
            "PULSE_RUNTIME_PATH": os.path.join(folder, "run", "pulse"),
            "PULSE_SERVER": "unix:" + self.socket, "PULSE_SINK": "bench",
        })
        for k in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "PIPEWIRE_REMOTE"):
            self.env.pop(k, None)
        self.log = open(os.path.join(folder, "pulseaudio.log"), "w")
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--log-target=stderr", "--log-level=warning",
             f"--load=module-null-sink sink_name=bench rate={RATE} channels=2",
             f"--load=module-native-protocol-unix socket={self.socket} auth-anonymous=1"],
            env=self.env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError(f"pulseaudio ended at start; see {self.log.name}")
            r = subprocess.run(["pactl", "info"], env=self.env, capture_output=True, text=True)
            if r.returncode == 0 and "Default Sink: bench" in r.stdout:
                return
            time.sleep(0.2)
        self.stop()
        raise RuntimeError(f"pulseaudio did not answer; see {self.log.name}")

    @property
    def pid(self):
        return self.proc.pid

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


# ---------------------------------------------------------------- players

class Player:
    """measured: the name of the process to measure when argv starts it
    below another (Audacious under dbus-run-session)."""

    def __init__(self, name, argv, measured=None, prepare=None, env=None):
        self.name, self.argv, self.measured, self.prepare = name, argv, measured, prepare
        self.env = env or {}


def audacious_setup(folder, env, output, short_song):
    """A config folder for headless Audacious whose output plugin is output
    (its plug-in registry is written by a first, short run)."""
    config = os.path.join(folder, f"audacious-{output}")
    os.makedirs(config, exist_ok=True)
    e = dict(env, XDG_CONFIG_HOME=config)
    registry = os.path.join(config, "audacious", "plugin-registry")
    subprocess.run(["dbus-run-session", "--", "audacious", "-H", "-q", short_song], env=e,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    if not os.path.exists(registry):
        return None
    # Exactly one output plug-in enabled: the one asked for.
    lines, current = [], None
    with open(registry) as f:
        for line in f:
            if line.startswith("output "):
                current = line.split()[1]
            elif not line.startswith(("enabled ", "stamp ", "version ", "flags ", "name ", "domain ",
                                      "priority ", "about ", "config ")):
                current = None
            if line.startswith("enabled ") and current is not None:
                line = f"enabled {1 if os.path.basename(current) == output + '.so' else 0}\n"
            lines.append(line)
    with open(registry, "w") as f:
        f.writelines(lines)

    def prepare():
        # The last run's playlist is not played again.
        shutil.rmtree(os.path.join(config, "audacious", "playlists"), ignore_errors=True)
        state = os.path.join(config, "audacious", "playlist-state")
        if os.path.exists(state):
            os.remove(state)
    prepare()
    return config, prepare


def players(args, server, folder, song, short_song):
    env = server.env
    out = []
    bp = os.path.abspath(args.bench_playback)
    out.append(Player("lumora", [bp, f"--file={song}", "--ao=pulse"]))
    out.append(Player("mpv", ["mpv", "--no-video", "--ao=pulse", "--really-quiet", song]))
    if shutil.which("audacious") and shutil.which("dbus-run-session"):
        setup = audacious_setup(folder, env, "pulse_audio", short_song)
        if setup:
            config, prepare = setup
            out.append(Player("audacious", ["dbus-run-session", "--", "audacious", "-H", "-q", song],
                              measured="audacious", prepare=prepare, env={"XDG_CONFIG_HOME": config}))
    if shutil.which("mpg123"):
        out.append(Player("mpg123", ["mpg123", "-q", "-o", "pulse", song]))
    if shutil.which("gst-launch-1.0"):
        out.append(Player("gst-playbin", ["gst-launch-1.0", "-q", "playbin", "uri=file://" + song,
                                          "audio-sink=pulsesink", "video-sink=fakesink"]))
    if args.sweep:
        for label, options in SWEEP.items():
            out.append(Player("mpv-be:" + label, ["mpv", "--ao=pulse", *MPV_AS_BACK_END, *options, song]))
    # Without a sound server.
    out.append(Player("lumora-null", [bp, f"--file={song}", "--ao=null"]))
    out.append(Player("mpv-null", ["mpv", "--no-video", "--ao=null", "--really-quiet", song]))
    if shutil.which("audacious") and shutil.which("dbus-run-session"):
        # Audacious has no null output; SDL's dummy driver keeps real time
        # and discards the sound, which is the nearest to one.
        setup = audacious_setup(folder, env, "sdlout", short_song)
        if setup:
            config, prepare = setup
            out.append(Player("audacious-sdl-dummy", ["dbus-run-session", "--", "audacious", "-H", "-q", song],
                              measured="audacious", prepare=prepare,
                              env={"XDG_CONFIG_HOME": config, "SDL_AUDIODRIVER": "dummy"}))
    if args.only:
        wanted = args.only.split(",")
        out = [p for p in out if p.name in wanted]
    return out


def run_player(player, server, folder, seconds, index):
    """Plays the song once; figures of the steady window."""
    if player.prepare:
        player.prepare()
    env = dict(server.env, **player.env)
    log = open(os.path.join(folder, f"run{index:03d}-{player.name.replace(':', '_')}.log"), "w")
    start = time.monotonic()
    proc = subprocess.Popen(player.argv, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True)
    pid = proc.pid
    result = {"player": player.name, "loadavg": open("/proc/loadavg").read().split()[0]}
    try:
        if player.measured:
            pid = None
            while pid is None and time.monotonic() - start < 10:
                pid = find_descendant(proc.pid, player.measured)
                time.sleep(0.02)
            if pid is None:
                raise RuntimeError(f"{player.name}: no {player.measured} process")
        # Before the window, so that the query costs the server nothing in it.
        time.sleep(max(0, start + 1.5 - time.monotonic()))
        result["stream"] = stream_buffers(server)
        time.sleep(max(0, start + 2 - time.monotonic()))
        player_cpu, daemon_cpu = Tracker(pid), Tracker(server.pid)
        end = start + seconds - 1
        while True:
            if not player_cpu.poll():
                raise RuntimeError(f"{player.name} ended before the end of the song (see {log.name})")
            daemon_cpu.poll()
            if time.monotonic() >= end:
                break
            time.sleep(min(0.5, max(0, end - time.monotonic())))
        hwm = status_kb(pid, "VmHWM")
        result["memory"] = memory_mb(pid)
        result["cpu"], result["cpu_ticks"], result["threads"], result["span"] = player_cpu.figures()
        result["daemon"], _, result["daemon_threads"], _ = daemon_cpu.figures()
        result["peak_mb"] = hwm / KB_PER_MB if hwm else None
        _, status, usage = os.wait4(proc.pid, 0) if wait_until(proc, start + seconds + 30) else (0, -1, None)
        result["wall"] = time.monotonic() - start
        result["exit"] = os.waitstatus_to_exitcode(status) if status != -1 else "killed"
        if usage and not player.measured:
            result["total_cpu"] = usage.ru_utime + usage.ru_stime
            result["maxrss_mb"] = usage.ru_maxrss / 1024
    finally:
        if proc.returncode is None and proc_alive(proc.pid):
            os.killpg(proc.pid, signal.SIGKILL)
            try:
                os.waitpid(proc.pid, 0)
            except ChildProcessError:
                pass
        log.close()
    return result


def stream_buffers(server):
    """The playing stream's buffer and sink latency (ms) as the server sees
    them: how much sound the player keeps queued, which sets how often the
    server asks it for more."""
    out = subprocess.run(["pactl", "list", "sink-inputs"], env=server.env, capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(": ")
        if key in ("Buffer Latency", "Sink Latency") and value.endswith(" usec") and key not in found:
            found[key] = int(value.split()[0]) / 1000
    return found or None


def proc_alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[1][0] != "Z"
    except OSError:
        return False


def wait_until(proc, deadline):
    """Whether the process ended (as a zombie, not reaped) before the deadline."""
    while time.monotonic() < deadline:
        if not proc_alive(proc.pid):
            return True
        time.sleep(0.05)
    os.killpg(proc.pid, signal.SIGKILL)
    os.waitpid(proc.pid, 0)
    proc.returncode = -9
    return False


# ---------------------------------------------------------------- latency

class Pulse:
    """The PulseAudio simple API through ctypes (no compiler, no headers)."""

    class SampleFormat(ctypes.Structure):
        _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32), ("channels", ctypes.c_uint8)]

    class BufferAttr(ctypes.Structure):
        _fields_ = [("maxlength", ctypes.c_uint32), ("tlength", ctypes.c_uint32), ("prebuf", ctypes.c_uint32),
                    ("minreq", ctypes.c_uint32), ("fragsize", ctypes.c_uint32)]

    PLAYBACK, RECORD, S16LE = 1, 2, 3

    def __init__(self):
        lib = ctypes.CDLL("libpulse-simple.so.0")
        lib.pa_simple_new.restype = ctypes.c_void_p
        lib.pa_simple_new.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p,
                                      ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                                      ctypes.POINTER(ctypes.c_int)]
        lib.pa_simple_read.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                                       ctypes.POINTER(ctypes.c_int)]
        lib.pa_simple_write.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                                        ctypes.POINTER(ctypes.c_int)]
        lib.pa_simple_get_latency.restype = ctypes.c_uint64
        lib.pa_simple_get_latency.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
        lib.pa_simple_drain.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
        lib.pa_simple_free.argtypes = [ctypes.c_void_p]
        self.lib = lib

    def open(self, server, direction, device, ms):
        sample_format = self.SampleFormat(self.S16LE, RATE, 2)
        size = RATE * FRAME * ms // 1000
        none = 0xFFFFFFFF
        attr = (self.BufferAttr(none, none, none, none, size) if direction == self.RECORD
                else self.BufferAttr(none, size, size // 2, size // 2, none))
        err = ctypes.c_int(0)
        s = self.lib.pa_simple_new(server.env["PULSE_SERVER"].encode(), b"bench_sound", direction, device, b"bench_sound",
                                   ctypes.byref(sample_format), None, ctypes.byref(attr), ctypes.byref(err))
        if not s:
            raise RuntimeError(f"pa_simple_new failed ({err.value})")
        return s


class Recorder(threading.Thread):
    """Records the null sink's monitor in 5 ms fragments, each stamped with
    CLOCK_MONOTONIC as it arrives. Asking for 5 ms fragments also makes the
    sink mix in blocks of about 5 ms, so what a stream stops sending stops
    showing on the monitor within one block."""

    def __init__(self, pulse, server):
        super().__init__(daemon=True)
        self.pulse = pulse
        self.s = pulse.open(server, Pulse.RECORD, b"bench.monitor", 5)
        self.chunk = RATE * FRAME * 5 // 1000
        self.data = bytearray()
        self.stamps = []  # (frames recorded so far, arrival time ns)
        self.running = True

    def run(self):
        buf = ctypes.create_string_buffer(self.chunk)
        err = ctypes.c_int(0)
        while self.running:
            if self.pulse.lib.pa_simple_read(self.s, buf, self.chunk, ctypes.byref(err)) < 0:
                break
            now = time.monotonic_ns()
            self.data += buf.raw
            self.stamps.append((len(self.data) // FRAME, now))

    def stop(self):
        self.running = False
        self.join(2)
        self.pulse.lib.pa_simple_free(self.s)

    def time_of(self, frame):
        """A time (ns) for a recorded frame: the earliest arrival, within 2 s
        around it, of any fragment, less the frames between. The sink's clock
        drifts from the monotonic one by some 0.1 ms a second, too much for
        one axis over minutes; near a frame the arrival delay's floor is
        steady, and calibrate() measures it."""
        if not hasattr(self, "_frames"):
            self._frames = [f for f, _ in self.stamps]
        lo = bisect.bisect_left(self._frames, frame - 2 * RATE)
        hi = bisect.bisect_right(self._frames, frame + 2 * RATE)
        return min(t - (f - frame) * 1e9 / RATE for f, t in self.stamps[lo:hi])

    def gapless(self):
        """Recorded seconds against the seconds the recording took: a gap
        (an overrun or a suspended sink) would break the time axis."""
        return (self.stamps[-1][0] - self.stamps[0][0]) / RATE, (self.stamps[-1][1] - self.stamps[0][1]) / 1e9


def loud_blocks(data, threshold=16):
    """Per block of 44 frames (1 ms): whether any sample in it is above the
    threshold. The song never drops that low; a held or stopped stream mixes
    as exact zeros."""
    samples = array("h")
    samples.frombytes(bytes(data[:len(data) // 2 * 2]))
    block = RATE // 1000 * 2
    return [max(samples[i:i + block], default=0) > threshold or -min(samples[i:i + block], default=0) > threshold
            for i in range(0, len(samples), block)]


BLOCK = RATE // 1000  # frames


def onsets_and_ends(loud, recorder):
    """Times (ns) where sound starts after 100 ms or more of silence, and
    where such a silence starts after sound."""
    starts, ends = [], []
    quiet, sounded = 0, False
    for k, on in enumerate(loud):
        if on:
            if quiet >= 100:
                starts.append(recorder.time_of(k * BLOCK))
            quiet, sounded = 0, True
        else:
            quiet += 1
            if quiet == 100 and sounded:
                ends.append(recorder.time_of((k - 99) * BLOCK))
    return starts, ends


def calibrate(pulse, server):
    """Short bursts through a 10 ms playback stream. A burst written at T is
    mixed no earlier than T and no later than T + P, P being the stream's
    latency reported just before the write; it shows on the recording's axis
    at T + D. So the axis runs ahead of the mixing by between D - P and D;
    every burst narrows that interval."""
    s = pulse.open(server, Pulse.PLAYBACK, None, 10)
    err = ctypes.c_int(0)
    silence = bytes(RATE * FRAME // 100)  # 10 ms
    tone = array("h", [(8000 if (i // 50) % 2 else -8000) for i in range(RATE // 100) for _ in (0, 1)]).tobytes()
    marks = []
    for _ in range(10):
        for _ in range(40):  # 400 ms of silence first
            pulse.lib.pa_simple_write(s, silence, len(silence), ctypes.byref(err))
        latency = pulse.lib.pa_simple_get_latency(s, ctypes.byref(err)) / 1e3
        marks.append((time.monotonic_ns(), latency))
        for _ in range(5):
            pulse.lib.pa_simple_write(s, tone, len(tone), ctypes.byref(err))
    for _ in range(40):
        pulse.lib.pa_simple_write(s, silence, len(silence), ctypes.byref(err))
    pulse.lib.pa_simple_drain(s, ctypes.byref(err))
    pulse.lib.pa_simple_free(s)
    return marks


def measure_latency(args, server, folder, song):
    """Pause, resume, stop and play again, timed at the call and heard on the
    sink. The back end prints CLOCK_MONOTONIC just before each call (the mpv
    program's are stamped just before the IPC command is sent); the null
    sink's monitor is recorded; the end of sound is the first 1 ms block of
    a silence of 100 ms or more, the start the first block of sound after
    one. Latency = heard - called - offset, the offset of the recording's
    axis from the mixing found by calibrate(); the figures carry that
    offset's interval and the 1 ms blocks as uncertainty."""
    pulse = Pulse()
    recorder = Recorder(pulse, server)
    recorder.start()
    time.sleep(0.5)
    marks = calibrate(pulse, server)
    time.sleep(0.5)
    calibration_end = time.monotonic_ns()

    sessions = []  # (label, [(event, ns)])
    for _ in range(args.latency_runs):
        out = subprocess.run([os.path.abspath(args.bench_playback), f"--file={song}", "--ao=pulse",
                              f"--events={args.latency_cycles}"],
                             env=server.env, capture_output=True, text=True, timeout=120)
        events = [(w[1], int(w[2])) for w in (line.split() for line in out.stdout.splitlines())
                  if len(w) == 3 and w[0] == "EVENT"]
        sessions.append(("lumora", events))
        time.sleep(0.5)
    if args.sweep:
        for label, options in SWEEP.items():
            sessions.append(("mpv-be:" + label, mpv_events(server, folder, song, options, args.latency_cycles)))
            time.sleep(0.5)
    time.sleep(0.5)
    recorder.stop()

    starts, ends = onsets_and_ends(loud_blocks(recorder.data), recorder)

    def first_after(times, t):
        later = [x for x in times if x >= t - 50e6]  # an end just before the call shows as negative
        return later[0] if later else None

    bursts = []
    for t, p in marks:
        heard = first_after(starts, t)
        if heard is not None and heard < calibration_end:
            bursts.append(((heard - t) / 1e6, p))
    low = max((d - p for d, p in bursts), default=float("nan"))
    high = min((d for d, _ in bursts), default=float("nan"))
    consistent = low <= high + 1  # within a block
    if not consistent:  # jitter beyond the model: the medians, wider
        low = statistics.median(d - p for d, p in bursts)
        high = statistics.median(d for d, _ in bursts)
    recorded, took = recorder.gapless()
    report = {"calibration": {"bursts": len(bursts), "heard_ms": [round(d, 1) for d, _ in bursts],
                              "stream_latency_ms": [round(p, 1) for _, p in bursts],
                              "offset_ms": [low, high], "consistent": consistent,
                              "recorded_s": recorded, "took_s": took},
              "sessions": []}
    for label, events in sessions:
        rows = []
        for name, t in events:
            if name in ("pause", "stop"):
                heard = first_after(ends, t)
            elif name in ("resume", "play"):
                heard = first_after(starts, t)
            else:
                continue
            raw = (heard - t) / 1e6 if heard is not None else None
            rows.append({"event": name, "raw_ms": raw,
                         "ms": raw - (low + high) / 2 if raw is not None else None})
        report["sessions"].append({"player": label, "events": rows})
    report["uncertainty_ms"] = (high - low) / 2 + 1
    return report


def mpv_events(server, folder, song, options, cycles):
    """The same pause, resume, stop and play through the mpv program's
    JSON IPC, timed just before each command is sent."""
    sock_path = os.path.join(folder, "mpv.sock")
    proc = subprocess.Popen(["mpv", "--ao=pulse", "--idle=yes", f"--input-ipc-server={sock_path}",
                             *MPV_AS_BACK_END, *options],
                            env=server.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    events = []
    try:
        deadline = time.monotonic() + 10
        while not os.path.exists(sock_path) and time.monotonic() < deadline:
            time.sleep(0.05)
        s = socket.socket(socket.AF_UNIX)
        s.connect(sock_path)
        f = s.makefile("r")

        def send(name, command):
            events.append((name, time.monotonic_ns()))
            s.sendall((json.dumps({"command": command}) + "\n").encode())

        def wait_for(event):
            while True:
                line = f.readline()
                if not line:
                    raise RuntimeError("mpv ended")
                if json.loads(line).get("event") == event:
                    return

        for _ in range(cycles):
            send("play", ["loadfile", song, "replace"])
            wait_for("playback-restart")
            time.sleep(2.5)
            send("pause", ["set_property", "pause", True])
            time.sleep(1.5)
            send("resume", ["set_property", "pause", False])
            time.sleep(2.0)
            send("stop", ["stop"])
            time.sleep(1.5)
        s.close()
    finally:
        proc.terminate()
        proc.wait(5)
        if os.path.exists(sock_path):
            os.remove(sock_path)
    return events


# ---------------------------------------------------------------- report

def fmt_range(values):
    return f"{statistics.median(values):.3f} ({min(values):.3f}-{max(values):.3f})"


def summarise(results, names):
    print("\nMedians over the rounds: CPU-s per minute of playing (range), the sound server's CPU-s per minute "
          "in the same window, peak resident memory (VmHWM), and near the end its anonymous and file-backed pages")
    print(f"{'player':<22} {'n':>2} {'whole process':>22} {'daemon':>8} {'peak MB':>8} {'anon MB':>7} "
          f"{'file MB':>7}  top threads")
    medians, with_daemon = {}, {}
    daemon_threads = {}
    for name in names:
        runs = [r for r in results if r["player"] == name and "cpu" in r]
        if not runs:
            print(f"{name:<22}  0  (no successful run)")
            continue
        cpu = [r["cpu"] for r in runs]
        daemon = statistics.median(r["daemon"] for r in runs)
        peak = statistics.median(r["peak_mb"] for r in runs if r["peak_mb"])
        buffers = [r["stream"]["Buffer Latency"] for r in runs if r.get("stream") and "Buffer Latency" in r["stream"]]
        anon = statistics.median(r["memory"]["anon"] for r in runs if r.get("memory"))
        files = statistics.median(r["memory"]["file"] for r in runs if r.get("memory"))
        medians[name] = statistics.median(cpu)
        with_daemon[name] = statistics.median(r["cpu"] + r["daemon"] for r in runs)
        print(f"{name:<22} {len(runs):>2} {fmt_range(cpu):>22} {daemon:>8.3f} {peak:>8.1f} {anon:>7.1f} "
              f"{files:>7.1f}  " + top_threads(runs, "threads"))
        daemon_threads[name] = top_threads(runs, "daemon_threads") + (
            f"  (stream buffer {statistics.median(buffers):.0f} ms)" if buffers else "")
    print("\nThe sound server's threads, by player (CPU-s per minute, medians), and the sound the player "
          "keeps queued in it")
    for name, line in daemon_threads.items():
        print(f"  {name:<22} {line}")
    for a, b in (("lumora", "audacious"), ("lumora", "mpv"), ("lumora", "mpv-be:default"),
                 ("lumora-null", "mpv-null"), ("lumora-null", "audacious-sdl-dummy")):
        if a in medians and b in medians and medians[b] > 0:
            print(f"ratio {a}/{b}: whole process {medians[a] / medians[b]:.2f}, "
                  f"with the sound server's CPU added {with_daemon[a] / with_daemon[b]:.2f} (medians)")
    return medians


def top_threads(runs, key, count=4):
    names = {k for r in runs for k in r[key]}
    per_thread = {k: statistics.median(r[key].get(k, 0) for r in runs) for k in names}
    top = sorted(per_thread.items(), key=lambda kv: -kv[1])[:count]
    return ", ".join(f"{k.strip()}={v:.3f}" for k, v in top if v >= 0.0005)


def summarise_latency(report):
    c = report["calibration"]
    print("\nLatency: ms from the call until the sink stops (pause, stop) or starts (resume, play) mixing "
          "the player's sound; median (range, count)")
    print(f"  calibration: {c['bursts']} bursts, seen {c['heard_ms']} ms after writing, "
          f"written into {c['stream_latency_ms']} ms of stream latency; recording's time axis minus the mixing time: "
          f"by {c['offset_ms'][0]:.1f} to {c['offset_ms'][1]:.1f} ms"
          + ("" if c["consistent"] else " (bursts disagree: medians used)")
          + f"; {c['recorded_s']:.2f} s recorded in {c['took_s']:.2f} s")
    print(f"  each figure: +/- {report['uncertainty_ms']:.1f} ms")
    by_player = {}
    for s in report["sessions"]:
        for row in s["events"]:
            by_player.setdefault(s["player"], {}).setdefault(row["event"], []).append(row["ms"])
    for player, events in by_player.items():
        cells = []
        for name in ("pause", "stop", "resume", "play"):
            v = [x for x in events.get(name, []) if x is not None]
            missing = len(events.get(name, [])) - len(v)
            if v:
                cells.append(f"{name} {statistics.median(v):.0f} ({min(v):.0f} to {max(v):.0f}, n={len(v)}"
                             + (f", {missing} not heard" if missing else "") + ")")
        print(f"  {player:<20} " + "; ".join(cells))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("rounds", nargs="?", type=int, default=3)
    parser.add_argument("seconds", nargs="?", type=int, default=60)
    parser.add_argument("--bench-playback", required=True)
    parser.add_argument("--sweep", action="store_true", help="also mpv with buffer options")
    parser.add_argument("--no-latency", action="store_true")
    parser.add_argument("--latency-only", action="store_true")
    parser.add_argument("--latency-runs", type=int, default=2)
    parser.add_argument("--latency-cycles", type=int, default=3)
    parser.add_argument("--only", help="comma-separated player names")
    parser.add_argument("--out", help="JSON file for all figures")
    parser.add_argument("--keep", action="store_true", help="keep the work folder (logs)")
    args = parser.parse_args()
    if args.seconds < 6:
        parser.error("seconds: at least 6")

    folder = tempfile.mkdtemp(prefix="bench-sound-")
    song = os.path.join(folder, "song.mp3")
    server = None
    try:
        subprocess.run([args.bench_playback, str(args.seconds), f"--make-song={song}"], check=True)
        server = SoundServer(folder)
        print(f"PulseAudio {subprocess.run(['pulseaudio', '--version'], capture_output=True, text=True).stdout.split()[-1]}"
              f" (pid {server.pid}) on a null sink; song: {args.seconds} s, 192 kbit/s MP3; work folder {folder}")
        results, latency = [], None
        if not args.latency_only:
            short_song = os.path.join(folder, "short.mp3")
            subprocess.run([args.bench_playback, "1", f"--make-song={short_song}"], check=True)
            roster = players(args, server, folder, song, short_song)
            print("players: " + ", ".join(p.name for p in roster))
            index = 0
            for round_ in range(args.rounds):
                # Each round starts one player later, so no player always
                # follows the same one.
                order = roster[round_ % len(roster):] + roster[:round_ % len(roster)]
                for p in order:
                    index += 1
                    try:
                        r = run_player(p, server, folder, args.seconds, index)
                    except Exception as e:  # one failed player does not end the benchmark
                        print(f"  round {round_ + 1} {p.name}: failed: {e}")
                        continue
                    r["round"] = round_ + 1
                    results.append(r)
                    top = sorted(r["threads"].items(), key=lambda kv: -kv[1])[:3]
                    print(f"  round {r['round']} {p.name:<20} {r['cpu']:.3f} CPU-s/min, daemon {r['daemon']:.3f}, "
                          f"peak {r['peak_mb']:.1f} MB, load {r['loadavg']}, exit {r['exit']}; "
                          + ", ".join(f"{k}={v:.3f}" for k, v in top), flush=True)
            summarise(results, [p.name for p in roster])
        if not args.no_latency:
            latency = measure_latency(args, server, folder, song)
            summarise_latency(latency)
        if args.out:
            with open(args.out, "w") as f:
                json.dump({"seconds": args.seconds, "rounds": args.rounds, "runs": results, "latency": latency}, f,
                          indent=1)
    finally:
        if server:
            server.stop()
        if args.keep:
            print(f"work folder kept: {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
