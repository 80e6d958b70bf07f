#!/usr/bin/env python3
"""The null sink's own pace while each player plays alone: the monitor's
samples, read by parec as they come, counted against the monotonic clock.
Unlike the sync bench's capture, no timestamps of FFmpeg's pulse input (its
smoothing filter settles again whenever a stream joins the sink, which reads
as a sink running fast for a while).

    bench/sync/sink_pace.py --kxplay BUILD/tools/kxplay/kxplay [--seconds 60]
        [--repeat 2] [--results bench/RESULTS.md]
"""
import argparse
import os
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sync_bench as sb  # noqa: E402


def pace(args, display, clip, player, seconds):
    """Parts per million the sink's samples ran ahead of the monotonic clock,
    fitted past the first three seconds."""
    stack = sb.Stack(display, steady=False)
    try:
        stack.start()
        rec = subprocess.Popen(["parec", "--raw", "--format=s16le", f"--rate={sb.RATE}", "--channels=1",
                                "--latency-msec=20", "-d", "bench.monitor"], env=stack.env, stdout=subprocess.PIPE)
        counts, done = [], threading.Event()

        def read():
            total = 0
            while not done.is_set():
                chunk = rec.stdout.read1(65536)
                if not chunk:
                    break
                total += len(chunk) // 2
                counts.append((time.monotonic(), total))

        reader = threading.Thread(target=read)
        reader.start()
        t0 = time.monotonic()
        sb.play(player, args, stack, clip, seconds, 1.0, [])
        done.set()
        rec.terminate()
        reader.join()
        rec.wait()
        fit = [(t, n) for t, n in counts if t0 + 3 <= t < t0 + seconds - 1]
        if len(fit) < 20:
            return float("nan")
        return (sb.fit_line(fit)[2] / sb.RATE - 1.0) * 1e6
    finally:
        stack.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kxplay", required=True)
    ap.add_argument("--seconds", type=float, default=60.0)
    ap.add_argument("--repeat", type=int, default=2)
    ap.add_argument("--display", type=int, default=120)
    ap.add_argument("--results", default=None, help="append the row to this file")
    args = ap.parse_args()
    work = os.path.join("/tmp", f"kx-pace-{os.getpid()}")
    os.makedirs(work, exist_ok=True)
    clip = os.path.join(work, "clip.mp4")
    sb.make_clip(clip, 640, 360, 30, int(args.seconds) + 20)
    got = {p: [] for p in sb.PLAYERS}
    display = args.display
    for _ in range(args.repeat):
        for p in sb.PLAYERS:
            display += 1
            got[p].append(pace(args, display, clip, p, args.seconds))
            print(f"{p}: {got[p][-1]:+.1f} ppm", flush=True)
    row = (f"| sink pace by its own samples (ppm faster than the monotonic clock, {args.seconds:.0f} s runs, "
           f"{args.repeat} each) | " + " | ".join(
               "/".join(f"{v:+.0f}" for v in got[p]) for p in sb.PLAYERS) + " |")
    print(row)
    if args.results:
        with open(args.results, "a") as f:
            f.write(row + "\n")
    for name in os.listdir(work):
        os.remove(os.path.join(work, name))
    os.rmdir(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
