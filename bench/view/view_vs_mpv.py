#!/usr/bin/env python3
"""The whole player view at 1x against mpv with null outputs, interleaved.

Each run is a whole process: the player view program (headless, controls
shown, screen composed) and `mpv --vo=null --ao=null` on the same item for
the same seconds, one after the other; CPU seconds per media second and peak
RSS come from each child's rusage. Medians of the runs and their ratio.
  view_vs_mpv.py PLAYER_VIEW_PLAY FILE [--seconds S] [--runs N]
"""
import argparse
import os
import statistics
import subprocess
import sys


def run(cmd):
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 2)
        os.execvp(cmd[0], cmd)
    _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"bench: {' '.join(cmd)} failed")
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("item")
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    ours, peer = [], []
    for _ in range(a.runs):
        cpu, rss = run([a.program, a.item, str(a.seconds)])
        ours.append((cpu / a.seconds, rss))
        cpu, rss = run(["mpv", "--no-config", "--really-quiet", "--vo=null", "--ao=null",
                        f"--length={a.seconds}", a.item])
        peer.append((cpu / a.seconds, rss))
    o_cpu = statistics.median(c for c, _ in ours)
    p_cpu = statistics.median(c for c, _ in peer)
    o_rss = statistics.median(r for _, r in ours)
    p_rss = statistics.median(r for _, r in peer)
    print(f"player view at 1x, {a.runs} interleaved runs of {a.seconds:g} s, {os.path.basename(a.item)}")
    print(f"  CPU s per media s: player view {o_cpu:.3f}, mpv {p_cpu:.3f}, ratio {o_cpu / p_cpu:.2f} (goal <= 1.2)")
    print(f"  peak RSS MB:       player view {o_rss:.0f}, mpv {p_rss:.0f}, ratio {o_rss / p_rss:.2f}")


if __name__ == "__main__":
    main()
