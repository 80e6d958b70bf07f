#!/usr/bin/env python3
"""The engine beside its peers (ffmpeg, mpv), measured in one run.

    peers.py --kxplay PATH --play PATH --samples DIR [--runs N] [--play-seconds S]

Every figure is the median of --runs interleaved runs (ours and the peer's
alternate, and which goes first alternates too). Prints one line per figure:
ours, the peer, the ratio and the goal.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FPS = 30.0  # the samples' frame rate


def run_measured(cmd, env=None, timeout=600):
    """Runs cmd: wall seconds, the child's CPU seconds and peak RSS (KiB, from wait4), output, status."""
    e = dict(os.environ)
    e.update(env or {})
    out_path = "/tmp/kx_peers_%d.out" % os.getpid()
    err_path = "/tmp/kx_peers_%d.err" % os.getpid()
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        t0 = time.monotonic()
        p = subprocess.Popen(cmd, stdout=out, stderr=err, env=e, stdin=subprocess.DEVNULL)
        deadline = t0 + timeout
        while True:
            pid, status, ru = os.wait4(p.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                p.kill()
            time.sleep(0.005)
        wall = time.monotonic() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    with open(out_path, errors="replace") as f:
        stdout = f.read()
    with open(err_path, errors="replace") as f:
        stderr = f.read()
    os.unlink(out_path)
    os.unlink(err_path)
    return {"wall": wall, "cpu": ru.ru_utime + ru.ru_stime, "rss_kb": ru.ru_maxrss,
            "out": stdout, "err": stderr, "rc": p.returncode}


def field(text, name):
    m = re.search(r"%s=([0-9.]+)" % re.escape(name), text)
    return float(m.group(1)) if m else None


def mpv_first_frame(text):
    m = re.search(r"\[\s*([0-9.]+)\]\s*\[cplayer\] first video frame after restart shown", text)
    return float(m.group(1)) if m else None


class Figures:
    def __init__(self):
        self.rows = []

    def add(self, name, ours, peer, unit, goal, smaller_is_better):
        # A ratio of differences means nothing once either is at or below zero.
        ratio = ours / peer if ours is not None and peer and peer > 0 and ours >= 0 else None
        ok = None
        if ratio is not None and goal is not None:
            ok = ratio <= goal if smaller_is_better else ratio >= goal
        self.rows.append((name, ours, peer, unit, ratio, goal, smaller_is_better, ok))

    def show(self):
        print()
        print("%-46s %12s %12s %8s  %s" % ("figure", "KXPlayer", "peer", "ratio", "goal"))
        for name, ours, peer, unit, ratio, goal, smaller, ok in self.rows:
            fmt = lambda v: "-" if v is None else ("%.3f %s" % (v, unit)).strip()
            g = "" if goal is None else ("%s %.2f %s" % ("<=" if smaller else ">=", goal,
                                                          "" if ok is None else ("ok" if ok else "MISSED")))
            print("%-46s %12s %12s %8s  %s" % (name, fmt(ours), fmt(peer), "-" if ratio is None else "%.3f" % ratio, g))


def interleaved(runs, ours, peer):
    """ours() and peer() each return a number (or None); medians of both."""
    a, b = [], []
    for i in range(runs):
        pair = [(ours, a), (peer, b)]
        if i % 2:
            pair.reverse()
        for fn, acc in pair:
            v = fn()
            if v is not None:
                acc.append(v)
    med = lambda xs: statistics.median(xs) if xs else None
    return med(a), med(b)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kxplay", required=True)
    ap.add_argument("--play", required=True, help="kx_engine_play")
    ap.add_argument("--samples", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--play-seconds", type=float, default=20.0)
    ap.add_argument("--cpus", default="", help="taskset list for every program, e.g. 0-1")
    args = ap.parse_args()

    pin = ["taskset", "-c", args.cpus] if args.cpus else []
    item = os.path.join(args.samples, "sample_1080p.mp4")
    quiet = {"KX_AUDIO": "null"}
    mpv = pin + ["mpv", "--no-config", "--really-quiet", "--vo=null", "--ao=null"]
    mpv_log = pin + ["mpv", "--no-config", "--msg-time", "--msg-level=all=no,cplayer=v", "--vo=null", "--ao=null"]
    ffmpeg = pin + ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"]
    frames = int(subprocess.check_output(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
         "stream=nb_read_packets", "-of", "csv=p=0", item]).decode().strip())
    figures = Figures()
    failures = []

    def ours_ok(r, what):
        if r["rc"] != 0:
            failures.append("%s: exit %d: %s" % (what, r["rc"], r["err"].strip()[-300:]))
            return False
        return True

    print("item: %s (%d frames), %d runs each, cores: %s" % (item, frames, args.runs, args.cpus or os.cpu_count()))

    # Decoding as fast as possible, the whole process timed on both sides.
    def kx_untimed():
        r = run_measured([*pin, args.kxplay, "--untimed", "--headless", item], quiet)
        return field(r["out"], "frames") / r["wall"] if ours_ok(r, "kxplay --untimed") else None
    def ff_null():
        r = run_measured([*ffmpeg, "-i", item, "-f", "null", "-"])
        return frames / r["wall"] if r["rc"] == 0 else None
    def ff_bgra():
        r = run_measured([*ffmpeg, "-i", item, "-vf", "format=bgra", "-f", "null", "-"])
        return frames / r["wall"] if r["rc"] == 0 else None
    def mpv_untimed():
        r = run_measured([*mpv, "--untimed", "--ao-null-untimed", "--framedrop=no", item])
        return frames / r["wall"] if r["rc"] == 0 else None
    ours, peer = interleaved(args.runs, kx_untimed, ff_null)
    figures.add("untimed decode fps vs ffmpeg -f null", ours, peer, "fps", 0.95, False)
    _, peer = interleaved(max(1, args.runs // 2), lambda: None, ff_bgra)
    figures.add("untimed decode fps vs ffmpeg to BGRA", ours, peer, "fps", None, False)
    _, peer = interleaved(max(1, args.runs // 2), lambda: None, mpv_untimed)
    figures.add("untimed decode fps vs mpv", ours, peer, "fps", None, False)

    # CPU seconds per media second at normal speed.
    secs = args.play_seconds
    def kx_cpu():
        r = run_measured([*pin, args.kxplay, "--headless", "--for", str(secs), item], quiet)
        if not ours_ok(r, "kxplay --headless"):
            return None
        media = (field(r["out"], "frames") + field(r["out"], "dropped")) / FPS
        return r["cpu"] / media if media > 0 else None
    def mpv_cpu():
        r = run_measured([*mpv, "--length=%g" % secs, item])
        return r["cpu"] / secs if r["rc"] == 0 else None
    ours, peer = interleaved(max(1, args.runs // 2), kx_cpu, mpv_cpu)
    figures.add("CPU s per media s at 1x vs mpv", ours, peer, "", 1.0, True)

    # Time to the first frame, and the extra time a seek to 45 s adds.
    def kx_first(url, seek=None, env=None):
        cmd = [*pin, args.kxplay, "--headless", "--first-frame", "--for", "1.5"]
        if seek is not None:  # precise, as mpv's --start
            cmd += ["--seek", str(seek), "--accurate-seek"]
        r = run_measured(cmd + [url], {**quiet, **(env or {})})
        return field(r["out"], "first_frame_ms") / 1000.0 if ours_ok(r, "kxplay --first-frame") else None
    def mpv_first(url, seek=None):
        cmd = [*mpv_log, "--frames=1"]
        if seek is not None:
            cmd.append("--start=%g" % seek)
        r = run_measured(cmd + [url])
        return mpv_first_frame(r["out"] + r["err"])
    # The same through the option set the player controller builds
    # (probesize 16384, 10 MiB buffer, accurate seek).
    def play_first(url):
        r = run_measured([*pin, args.play, "--for", "1.5", url], quiet)
        return field(r["out"], "first_frame_ms") / 1000.0 if ours_ok(r, "kx_engine_play") else None

    ours, peer = interleaved(args.runs, lambda: kx_first(item), lambda: mpv_first(item))
    figures.add("first frame, local file vs mpv", ours, peer, "s", 1.0, True)
    local_ours, local_peer = ours, peer
    floor = statistics.median([run_measured([*ffmpeg, "-i", item, "-frames:v", "1", "-f", "null", "-"])["wall"]
                               for _ in range(args.runs)])
    figures.add("first frame, local file vs ffmpeg process", ours, floor, "s", None, True)
    controller, _ = interleaved(args.runs, lambda: play_first(item), lambda: None)
    figures.add("  the same with the controller's options, vs mpv", controller, local_peer, "s", None, True)

    ours, peer = interleaved(args.runs, lambda: kx_first(item, 45), lambda: mpv_first(item, 45))
    figures.add("seek to 45 s: extra time to first frame vs mpv",
                None if ours is None or local_ours is None else ours - local_ours,
                None if peer is None or local_peer is None else peer - local_peer, "s", 1.0, True)

    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "fault_server.py"), args.samples,
                               "--lifetime", "900"], stdout=subprocess.PIPE)
    port = int(server.stdout.readline())
    hls = "http://127.0.0.1:%d/hls/index.m3u8" % port
    try:
        ours, peer = interleaved(args.runs, lambda: kx_first(hls), lambda: mpv_first(hls))
        figures.add("first frame, HLS over loopback vs mpv", ours, peer, "s", 1.0, True)
        ours, _ = interleaved(args.runs, lambda: play_first(hls), lambda: None)
        figures.add("  the same with the controller's options", ours, peer, "s", None, True)
    finally:
        server.kill()
        server.wait()

    # Peak memory with a 10 MiB buffer cap.
    def kx_rss():
        r = run_measured([*pin, args.play, "--max-buffer", "10", "--for", "10", item], quiet)
        return r["rss_kb"] / 1024.0 if ours_ok(r, "kx_engine_play") else None
    def mpv_rss():
        r = run_measured([*mpv, "--length=10", "--demuxer-max-bytes=10MiB", "--demuxer-max-back-bytes=0", item])
        return r["rss_kb"] / 1024.0 if r["rc"] == 0 else None
    ours, peer = interleaved(max(1, args.runs // 2), kx_rss, mpv_rss)
    figures.add("peak RSS, 10 MiB buffer, 10 s at 1x vs mpv", ours, peer, "MiB", 1.0, True)

    figures.show()
    for f in failures:
        print("error: " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
