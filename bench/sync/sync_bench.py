#!/usr/bin/env python3
"""Sound against picture, measured from outside, beside mpv.

Each run gets a private PulseAudio server with a null sink and its own Xvfb
screen; one ffmpeg records the sink's monitor and the screen (120 fps) on one
clock. The clips flash white and start a 1 kHz beep together at uneven
moments about a second apart (over a quieter 220 Hz tone, as music has).
The offset of each flash is the beep's onset minus the flash's; negative:
the sound comes early. The capture
chain's own offset is mpv's mean at 1x in the same recording, taken off
every row of the case (mpv's included).

    bench/sync/sync_bench.py --kxplay BUILD/tools/kxplay/kxplay [--quick]
        [--results bench/RESULTS.md] [--long SECONDS]

Needs pulseaudio, pactl, Xvfb, ffmpeg, ffprobe and mpv (./kx bench installs
them); says which are missing and exits 2. Not part of ./kx test.
"""
import argparse
import array
import json
import math
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

SCREEN = (960, 540)
RATE = 48000
REF_SECONDS = 7
PLAYERS = ("kx", "mpv", "sdl")
NEEDS = ["pulseaudio", "pactl", "pacat", "Xvfb", "ffmpeg", "ffprobe", "mpv"]


# Flash and beep moments within each cycle of the clip: uneven gaps, so that
# a beep is never mistaken for its neighbour's, whatever the capture's own
# offset (which can be half a second and more) and up to 2x.
PATTERN = (0.0, 0.8, 1.9, 3.3, 4.2)
CYCLE = 5.4


def make_clip(path, w, h, fps, seconds, under="0.1*sin(2*PI*220*t)"):
    """`under`: the sound between the beeps ("0": silence)."""
    def near(var, width, margin=0.0):
        return "+".join(f"between(mod({var}+{margin},{CYCLE}),{p},{p + width})" for p in PATTERN)
    beep = f"if({near('t', 0.05)},0.5*sin(2*PI*1000*t),{under})"
    # The pictures' times fall on the moments themselves, where rounding in
    # mod() lit some flashes a frame late (the 33 ms steps the earlier runs
    # showed): half a frame's margin puts every picture clear of the edge.
    lit = near("T", 0.099, 0.5 / fps)
    subprocess.run(
        ["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
         # Lit on a tiny picture, then scaled: geq works pixel by pixel.
         "-f", "lavfi", "-i", f"color=c=black:s=16x9:r={fps}:d={seconds},"
                              f"geq=lum='if({lit},235,16)':cb=128:cr=128,"
                              f"scale={w}:{h}:flags=neighbor",
         "-f", "lavfi", "-i", f"aevalsrc='{beep}|{beep}':s={RATE}:d={seconds}",
         "-c:v", "libx264", "-preset", "veryfast", "-g", str(fps), "-pix_fmt", "yuv420p",
         "-c:a", "aac", "-b:a", "192k", "-shortest", path], check=True)


class Stack:
    """A private sound server and screen, and the one ffmpeg recording both."""

    def __init__(self, display, steady=True):
        self.steady = steady
        self.dir = tempfile.mkdtemp(prefix="kx-sync-")
        self.display = f":{display}"
        self.procs = []
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.dir, HOME=self.dir, DISPLAY=self.display,
                        PULSE_SERVER=f"unix:{self.dir}/pulse.sock")
        self.env.pop("KX_AUDIO", None)
        self.capture = None

    def start(self):
        self.procs.append(subprocess.Popen(
            ["Xvfb", self.display, "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.procs.append(subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "-L", f"module-native-protocol-unix socket={self.dir}/pulse.sock auth-anonymous=1",
             "-L", f"module-null-sink sink_name=bench rate={RATE}",
             f"--log-target=file:{self.dir}/pulse.log"], env=self.env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        for _ in range(100):
            if subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0:
                break
            time.sleep(0.05)
        else:
            raise RuntimeError("the private PulseAudio server did not start")
        if self.steady:
            # A silent stream asking for 40 ms holds the sink's latency, and so
            # the monitor's place against what is heard, the same for every
            # player, and keeps the sink from idling between them (an idle
            # null sink runs up to two seconds ahead and starts the next
            # stream that late).
            self.procs.append(subprocess.Popen(
                ["pacat", "--playback", "--raw", "--format=s16le", f"--rate={RATE}", "--channels=1",
                 "--latency-msec=40", "/dev/zero"], env=self.env,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            time.sleep(0.5)

    def record(self, path):
        self.capture = subprocess.Popen(
            ["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
             "-thread_queue_size", "4096", "-f", "x11grab", "-framerate", "120",
             "-video_size", f"{SCREEN[0]}x{SCREEN[1]}", "-i", self.display,
             "-thread_queue_size", "4096", "-f", "pulse", "-sample_rate", str(RATE), "-channels", "1",
             "-i", "bench.monitor", "-copyts",
             "-vf", "scale=32:18,format=gray", "-c:v", "rawvideo", "-c:a", "pcm_s16le", path],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        time.sleep(1.0)

    def stop_recording(self):
        if self.capture:
            self.capture.send_signal(signal.SIGINT)
            try:
                self.capture.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.capture.kill()
                self.capture.wait()
            self.capture = None

    def close(self):
        self.stop_recording()
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def packet_times(path, stream):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                          "packet=pts_time,size", "-of", "csv=p=0", path], capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        t, size = line.split(",")[:2]
        rows.append((float(t), int(size)))
    return rows


def flashes(path):
    """Times the screen turns bright, by the capture's own timestamps."""
    frames = packet_times(path, "v")
    raw = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-map", "0:v",
                          "-f", "rawvideo", "-pix_fmt", "gray", "-"], capture_output=True).stdout
    size = frames[0][1] if frames else 1
    times, lit = [], False
    for k, (t, _) in enumerate(frames):
        px = raw[k * size:(k + 1) * size]
        if not px:
            break
        y = sum(px) / len(px)
        if y > 60 and not lit:
            times.append(t)
        lit = y > 40 if lit else y > 60
    return times


def audio_packets(path):
    pk = packet_times(path, "a")
    starts, pos = [], 0  # (first sample, pts) of each packet
    for t, size in pk:
        starts.append((pos, t))
        pos += size // 2
    return starts


def timeline(starts):
    """Sample position to capture time: a straight line fitted to the
    packets' timestamps past the first second or two (FFmpeg smooths them
    against the wall clock and settles meanwhile; a late read of the monitor
    shifts a stretch of them, which the line rides over)."""
    mi, mt, slope = fit_line(starts[40:] if len(starts) > 80 else starts)
    return lambda i: mt + (i - mi) * slope


def fit_line(points):
    """Least squares through (x, y) points: mean x, mean y, slope."""
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    return mx, my, sum((x - mx) * (y - my) for x, y in points) / sum((x - mx) ** 2 for x, _ in points)


def beeps(path):
    """Beep onsets, and (onset, length) of each, on the capture's clock."""
    starts = audio_packets(path)
    raw = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-map", "0:a",
                          "-f", "s16le", "-ac", "1", "-"], capture_output=True).stdout
    x = array.array("h")
    x.frombytes(raw[: len(raw) // 2 * 2])
    if len(starts) < 2:
        return [], []
    when = timeline(starts)

    onsets, lengths = [], []
    loud = int(0.3 * 32767)
    last, first = -10 ** 12, None
    for i, v in enumerate(x):
        if v > loud or v < -loud:
            if i - last > RATE * 0.1:
                if first is not None:
                    lengths.append((when(first), (last - first) / RATE))
                onsets.append(when(i))
                first = i
            last = i
    return onsets, lengths


def sink_ppm(path, t0, t1):
    """How much faster than the wall clock the sink ran between t0 and t1:
    samples recorded against the capture's timestamps, which FFmpeg smooths
    against the wall clock."""
    fit = [(p, t) for p, t in audio_packets(path) if t0 <= t < t1]
    if len(fit) < 20:
        return float("nan")
    return (1.0 / (fit_line(fit)[2] * RATE) - 1.0) * 1e6


def spacing_errors(beep_times, start, end, rate):
    """Each gap between neighbouring beeps in [start, end) minus the clip's
    own gap at `rate`: the sound's own timing, on the capture's one audio
    clock, free of the screen's capture."""
    gaps = [(PATTERN[(i + 1) % len(PATTERN)] - PATTERN[i]) % CYCLE for i in range(len(PATTERN))]
    ons = [t for t in beep_times if start <= t < end]
    return [g - min(gaps, key=lambda w: abs(w / rate - g)) / rate for g in (y - x for x, y in zip(ons, ons[1:]))]


def offsets(flash_times, beep_times, start=0.0, end=1e18, around=0.0):
    """Beep minus flash for each flash in [start, end), the beep taken nearest
    to the flash plus `around` (the capture's own offset)."""
    out = []
    for f in flash_times:
        if f < start or f >= end:
            continue
        near = min(beep_times, key=lambda b: abs(b - f - around), default=None)
        if near is not None and abs(near - f - around) < 0.15:
            out.append(near - f)
    return out


def capture_offset(flash_times, beep_times, start, end):
    """The capture chain's own offset, from a player in step: the shift of
    the beeps against the flashes (within two seconds either way) that pairs
    the most of them within 15 ms, the mean pairing error least."""
    fl = [f for f in flash_times if start <= f < end]
    best = (0, 0.0, float("nan"))
    for ms in range(-2000, 2001):
        c = ms / 1000.0
        errs = []
        for f in fl:
            near = min(beep_times, key=lambda b: abs(b - f - c), default=None)
            if near is not None and abs(near - f - c) < 0.015:
                errs.append(abs(near - f - c))
        key = (len(errs), -sum(errs), c)
        if key[:2] > best[:2]:
            best = key
    return best[2]


def mpv_ipc(sock_path, command):
    for _ in range(50):
        try:
            s = socket.socket(socket.AF_UNIX)
            s.connect(sock_path)
            s.sendall((json.dumps({"command": command}) + "\n").encode())
            s.close()
            return
        except OSError:
            time.sleep(0.05)


def play(player, args, stack, clip, seconds, rate, actions):
    """Plays `clip` for `seconds` in the stack; actions: [(t, what, value)]."""
    if player in ("kx", "sdl"):
        cmd = [args.kxplay, "--for", str(seconds)]
        if rate != 1.0:
            cmd += ["--rate", str(rate)]
        for t, what, value in actions:
            cmd += ["--at", f"{t}:{what}" + ("" if value is None else f"={value}")]
        # "sdl": the engine on SDL's output, which cannot say what the device holds.
        env = dict(stack.env, KX_AUDIO="sdl") if player == "sdl" else stack.env
        subprocess.run(cmd + [clip], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=seconds + 30)
        return
    sock_path = os.path.join(stack.dir, "mpv.sock")
    p = subprocess.Popen(["mpv", "--no-config", "--really-quiet", "--vo=x11", "--ao=pulse", "--no-border",
                          f"--geometry={SCREEN[0]}x{SCREEN[1]}+0+0", f"--speed={rate}",
                          f"--input-ipc-server={sock_path}", f"--length={seconds * 2 + 5}", clip],
                         env=stack.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    t0 = time.monotonic()
    for t, what, value in actions:
        time.sleep(max(0.0, t - (time.monotonic() - t0)))
        if what == "rate":
            mpv_ipc(sock_path, ["set_property", "speed", value])
        elif what in ("pause", "play"):
            mpv_ipc(sock_path, ["set_property", "pause", what == "pause"])
        elif what == "seek":
            mpv_ipc(sock_path, ["seek", value, "absolute"])
    time.sleep(max(0.0, seconds - (time.monotonic() - t0)))
    p.terminate()
    p.wait(timeout=10)


def measure(args, display, clip, seconds, rate=1.0, actions=(), windows=((1.5, None),), steady=True,
            players=("mpv", "kx", "sdl")):
    """In one recording, so that all share the capture's own offset: mpv at
    1x for a reference, then mpv and kxplay as the case asks. Per player:
    offsets per window (wall seconds after it starts), beep lengths, the
    sink's pace while it played; and the reference's mean offset."""
    stack = Stack(display, steady)
    try:
        stack.start()
        cap = os.path.join(stack.dir, "capture.nut")
        stack.record(cap)
        runs = [("ref", "mpv", REF_SECONDS, 1.0, [])] + [(p, p, seconds, rate, list(actions)) for p in players]
        spans = {}
        for name, player, secs, r, acts in runs:
            t0 = time.time()
            play(player, args, stack, clip, secs, r, acts)
            spans[name] = (t0, time.time())
            time.sleep(1.0)  # the last beep out of the sink before the next player
        stack.stop_recording()
        f = flashes(cap)
        b, lengths = beeps(cap)
        t0, t1 = spans["ref"]
        around = capture_offset(f, b, t0 + 1.5, t1)

        # Each player's first flash met by one of its own beeps (the last
        # player's stopped a second before it started, on the capture's audio
        # clock) is the clip's first picture; a window may open white before
        # it. How a player starts: a row of its own, left out of the windows.
        def after_first(t0):
            own = [q for q in b if q >= t0 + around - 0.5]
            met = (x for x in f if x >= t0 and offsets([x], own, around=around))
            return next(met, t0) + 0.1

        ref = offsets(f, b, t0 + 1.5, t1, around)
        out = {"ref": statistics.mean(ref) if ref else float("nan")}
        for name in players:
            t0, t1 = spans[name]
            # The last half second left out: a player stopped mid-beep.
            wins = [offsets(f, b, max(t0 + a, after_first(t0)),
                            t0 + min(z if z is not None else seconds, seconds - 0.5), around)
                    for a, z in windows]
            lens = [n for t, n in lengths if t0 + 1.5 <= t < t1]
            first = offsets(f, b, t0, after_first(t0), around)
            out[name] = (wins, lens, sink_ppm(cap, t0 + 2, t1), spacing_errors(b, t0 + 1.5, t1 - 0.5, rate), first)
        return out
    finally:
        stack.close()


def stats(v, shift):
    if not v or math.isnan(shift):
        return "n/a"
    v = [(x - shift) * 1000 for x in v]
    return f"{statistics.mean(v):+.1f} / {statistics.pstdev(v):.1f} ({len(v)})"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kxplay", required=True)
    ap.add_argument("--results", default=os.path.join(os.path.dirname(__file__), "..", "RESULTS.md"))
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--long", type=float, default=300.0, help="seconds of the long run (0: none)")
    ap.add_argument("--display", type=int, default=90, help="the X displays used are the ones after this")
    args = ap.parse_args()
    missing = [n for n in NEEDS if not shutil.which(n)]
    if missing:
        print("sync bench: needs " + ", ".join(missing) + " (./kx bench installs them)", file=sys.stderr)
        return 2
    if not os.access(args.kxplay, os.X_OK):
        print(f"sync bench: {args.kxplay} is not built", file=sys.stderr)
        return 2
    work = tempfile.mkdtemp(prefix="kx-sync-clips-")
    long_s = 0 if args.quick else args.long
    clips = {"360p30": os.path.join(work, "360p30.mp4"), "720p60": os.path.join(work, "720p60.mp4")}
    make_clip(clips["360p30"], 640, 360, 30, 70)
    make_clip(clips["720p60"], 1280, 720, 60, 40)
    # Beeps out of silence: the tempo filter has nothing to align its windows on.
    clips["silent"] = os.path.join(work, "silent.mp4")
    make_clip(clips["silent"], 640, 360, 30, 40, under="0")
    if long_s:
        clips["long"] = os.path.join(work, "long.mp4")
        make_clip(clips["long"], 640, 360, 30, int(long_s) + 20)
    # name, clip, seconds, rate, actions, windows (wall seconds from the start)
    cases = [
        ("1x 360p30", "360p30", 12, 1.0, [], [(1.5, None)]),
        ("1x 720p60", "720p60", 12, 1.0, [], [(1.5, None)]),
        ("1.5x from the start", "360p30", 12, 1.5, [], [(1.5, None)]),
        ("2x from the start", "360p30", 12, 2.0, [], [(1.5, None)]),
        ("1.5x, beeps out of silence", "silent", 12, 1.5, [], [(1.5, None)]),
        ("2x, beeps out of silence", "silent", 12, 2.0, [], [(1.5, None)]),
        ("1x to 2x while playing | 2x back to 1x", "360p30", 22, 1.0, [(5, "rate", 2.0), (13, "rate", 1.0)],
         [(6.5, 13), (14.5, None)]),
        ("after a seek (to 40 s)", "360p30", 12, 1.0, [(3, "seek", 40)], [(4.5, None)]),
        ("after a pause (1 s)", "360p30", 12, 1.0, [(3, "pause", None), (4, "play", None)], [(5.5, None)]),
    ]
    if args.quick:
        cases = cases[:1] + cases[2:7]
    results = {}
    display = args.display
    for name, clip, secs, rate, actions, windows in cases:
        display += 1
        results[name] = measure(args, display, clips[clip], secs, rate, actions, windows)
        got = results[name]
        print(f"{name}: ref {got['ref'] * 1000:+.1f}; " + "; ".join(
            p + " " + " | ".join(stats(w, got["ref"]) for w in got[p][0]) for p in PLAYERS), flush=True)
    # The sink's own pace, with nothing else holding its latency: each player's
    # stream sets it.
    display += 1
    pace = measure(args, display, clips["360p30"], 20, steady=False)
    if long_s:
        third = long_s / 3
        display += 1
        results["long"] = measure(args, display, clips["long"], long_s, 1.0, [],
                                  [(1.5, third), (third, 2 * third), (2 * third, None)], players=("mpv", "kx"))
    lines = ["", "## Sound against picture beside mpv (bench/sync/sync_bench.py)", "",
             f"Run on {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())} (shared machine, load "
             f"{os.getloadavg()[0]:.0f}). Private PulseAudio null sink and Xvfb; one ffmpeg records the sink's "
             "monitor and the screen at 120 fps, while a silent 40 ms stream holds the sink's latency the same for "
             "every player. Each case is one recording: mpv plays 7 s at 1x first, and its mean offset there is "
             "the capture's own offset, taken off the case's rows; then mpv, kxplay, and kxplay on SDL's output "
             "(its latency measured from the timing of its pulls). Beep onset minus flash in ms, mean / sd "
             "(flashes); negative: sound early. Each player's first picture (the clip's first flash) is left out "
             "of the rows and shown in one of its own. Beep lengths and spacing come from the capture's audio "
             "alone.", "",
             "| case | kxplay | mpv | kxplay on SDL |", "| --- | --- | --- | --- |"]
    for name, _, _, rate, _, windows in cases:
        parts = name.split(" | ")
        got = results[name]
        shift = got["ref"]
        for i in range(len(windows)):
            label = parts[i] if i < len(parts) else name
            lines.append(f"| {label} | " + " | ".join(stats(got[p][0][i], shift) for p in PLAYERS) + " |")
        if name == "1x 360p30":
            lines.append(f"| {name}: the first picture, left out above | " +
                         " | ".join(stats(got[p][4], shift) for p in PLAYERS) + " |")
        if rate != 1.0 and all(got[p][1] for p in PLAYERS):
            want = 0.05 / rate * 1000
            lines.append(f"| {name}: beep length ({want:.1f} ms right) | " +
                         " | ".join(f"{statistics.mean(got[p][1]) * 1000:.1f}" for p in PLAYERS) + " |")
            lines.append(f"| {name}: beep spacing error, sd | " +
                         " | ".join(f"{statistics.pstdev(got[p][3]) * 1000:.1f}" if len(got[p][3]) > 1 else "n/a"
                                    for p in PLAYERS) + " |")
    if long_s:
        got = results["long"]
        for i, label in enumerate(("first third", "middle third", "last third")):
            lines.append(f"| {long_s / 60:.0f} minutes at 1x, {label} | {stats(got['kx'][0][i], got['ref'])} | "
                         f"{stats(got['mpv'][0][i], got['ref'])} | |")
    lines.append(f"| sink pace by the capture's timestamps (ppm faster than the wall clock), each player's stream alone | " +
                 " | ".join(f"{pace[p][2]:+.0f}" for p in PLAYERS) + " |")
    text = "\n".join(lines) + "\n"
    print(text)
    with open(args.results, "a") as f:
        f.write(text)
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
