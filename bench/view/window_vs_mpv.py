#!/usr/bin/env python3
"""The whole player in a window against mpv in a window of the same size.

Each run is a whole process on an X server of its own (Xvfb, a screen of
844 x 844, no window manager): kxdemo playing the item in its window through
a script, or mpv with --vo=x11 and its OSC, or mpv with --vo=gpu on the
software rasteriser. After the start has settled, the player's CPU time (all
its threads, from /proc) is read over a measured stretch while ffmpeg's
x11grab counts the pictures the screen really shows (distinct frames at
60 a second, by framemd5; grabbed on other cores). Layouts: portrait and full
screen, controls shown and hidden. Runs are interleaved (each round the
players take turns in a new order), pinned to the same cores and on all of
them; medians of the rounds, ratios to mpv --vo=x11 per item and layout.
Each item (the 1080p and the 2160p noisy samples) runs its own rounds.

  window_vs_mpv.py --kxdemo KXDEMO --samples DIR ITEM... [--runs N] [--seconds S]
                   [--cpus LIST] [--grab-cpus LIST] [--results RESULTS.md] [--plot PNG]
"""
import argparse
import datetime
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

PORTRAIT = (390, 844)
LANDSCAPE = (844, 390)
SCREEN = 844
# Where a tap lands on the picture (points), to hide the controls.
PICTURE_TAP = {"portrait": (195, 150), "full screen": (422, 195)}
LAYOUTS = [("portrait", True), ("portrait", False), ("full screen", True), ("full screen", False)]
TICKS = os.sysconf("SC_CLK_TCK")


def layout_name(layout):
    return f"{layout[0]}, controls {'shown' if layout[1] else 'hidden'}"


def kx_script(layout, path):
    """The touches that bring kxdemo to a layout; then it plays on."""
    where, shown = layout
    lines = ["key 0", "wait 1.5"]  # the item given on the command line is the list's tenth
    x, y = PICTURE_TAP[where]
    if where == "full screen":
        lines += ["key f", "wait 1.5"]
        if shown:
            # The landscape controls fade 7 s after they show: hidden and
            # shown again just before the measured stretch (taps further
            # apart than a double tap), they stay through it.
            lines += [f"tap {x} {y}", "wait 0.8", f"tap {x} {y}", "wait 0.2"]
    if not shown:
        lines += [f"tap {x} {y}", "wait 0.5"]
    lines += ["wait 120"]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def players(a, item, layout, script):
    size = PORTRAIT if layout[0] == "portrait" else LANDSCAPE
    osc = "always" if layout[1] else "never"
    mpv = ["mpv", "--no-config", "--really-quiet", "--ao=null", f"--geometry={size[0]}x{size[1]}+0+0",
           "--osc=yes", f"--script-opts=osc-visibility={osc}", "--loop-file=inf", "--hwdec=no"]
    kx = [a.kxdemo, "--samples", a.samples, "--script", script, "--window", item]
    out = {
        "kxdemo": (kx, {"KX_AUDIO": "null", "SDL_AUDIODRIVER": "dummy"}),
        "mpv --vo=x11": (mpv + ["--vo=x11", item], {}),
        "mpv --vo=gpu": (mpv + ["--vo=gpu", "--gpu-context=x11egl", "--gpu-sw", item], {}),
    }
    if a.kx_before:
        out["kxdemo before"] = ([a.kx_before] + kx[1:], {"KX_AUDIO": "null", "SDL_AUDIODRIVER": "dummy"})
    if a.kx_gpu:
        out["kxdemo KX_PRESENT=gpu"] = (kx, {"KX_AUDIO": "null", "SDL_AUDIODRIVER": "dummy", "KX_PRESENT": "gpu"})
    return out


def start_xvfb():
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", f"{SCREEN}x{SCREEN}x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    number = os.read(r, 32).decode().strip()
    os.close(r)
    if not number:
        proc.kill()
        sys.exit("bench: Xvfb did not start")
    return proc, ":" + number


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def peak_rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        m = re.search(r"VmHWM:\s+(\d+) kB", f.read())
    return int(m.group(1)) / 1024 if m else 0


def pinned(cpus, cmd):
    return (["taskset", "-c", cpus] if cpus else []) + cmd


def one_run(a, cmd, extra_env, cpus, shot):
    xvfb, display = start_xvfb()
    # Fresh defaults each run: kxdemo resumes an item where it was left, and
    # would soon play to the end.
    if os.path.exists(a.defaults):
        os.remove(a.defaults)
    env = dict(os.environ, DISPLAY=display, KX_USER_DEFAULTS_PATH=a.defaults, **extra_env)
    proc = subprocess.Popen(pinned(cpus, cmd), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(a.settle)
        if proc.poll() is not None:
            print(f"bench: {' '.join(cmd)} ended early ({proc.returncode}); again", file=sys.stderr, flush=True)
            return None
        grab = subprocess.Popen(pinned(a.grab_cpus, ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                                                     "-f", "x11grab", "-framerate", "60", "-video_size",
                                                     f"{SCREEN}x{SCREEN}", "-i", display, "-t", str(a.seconds),
                                                     "-f", "framemd5", "-"]),
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        c0, x0, t0 = cpu_seconds(proc.pid), cpu_seconds(xvfb.pid), time.monotonic()
        hashes = [line.rsplit(",", 1)[1].strip() for line in grab.stdout if not line.startswith("#")]
        grab.wait()
        t1 = time.monotonic()
        c1, x1 = cpu_seconds(proc.pid), cpu_seconds(xvfb.pid)
        rss = peak_rss_mb(proc.pid)
        if shot:
            subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "x11grab",
                            "-video_size", f"{SCREEN}x{SCREEN}", "-i", display, "-frames:v", "1", shot], env=env)
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        xvfb.terminate()
        xvfb.wait()
    changes = sum(1 for i in range(1, len(hashes)) if hashes[i] != hashes[i - 1])
    span = t1 - t0
    return {"cpu": (c1 - c0) / span, "server": (x1 - x0) / span, "shown": changes / a.seconds,
            "grabbed": len(hashes) / a.seconds, "rss": rss}


def item_label(item):
    """The item's rows by its height: sample_2160p_noise.mp4 is 2160p."""
    m = re.search(r"(\d{3,4}p)", os.path.basename(item))
    return m.group(1) if m else os.path.basename(item)


def item_note(item):
    """What the item is, for the notes: its size, frame rate and bit rate."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=height,avg_frame_rate:format=bit_rate", "-of", "default=nw=1", item],
                         capture_output=True, text=True).stdout
    v = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    try:
        num, den = v["avg_frame_rate"].split("/")
        return f"{os.path.basename(item)} ({v['height']}p{round(int(num) / int(den))}, {int(v['bit_rate']) / 1e6:.0f} Mb/s)"
    except (KeyError, ValueError, ZeroDivisionError):
        return os.path.basename(item)


def fmt(v, digits=3):
    return f"{v:.{digits}f}"


def write_results(a, results, order, plot_name):
    """Replaces this bench's section of RESULTS.md (its title: --section)."""
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    load = os.getloadavg()[0]
    lines = [
        f"## {a.section}",
        "",
        f"Made by `bench/view/window_vs_mpv.py` on {stamp} ({os.cpu_count()} cores, shared: load about {load:.0f} "
        f"at the end). {', '.join(item_note(i) for i in a.items)}: testsrc2 with temporal noise, 2 s GOP, at 1x; "
        f"audio to a null output; each run a process of its own on an Xvfb of its own, {a.settle:g} s to settle, then "
        f"{a.seconds:g} s measured. Medians of {a.runs} interleaved rounds. CPU: the player's own, all threads, CPU s "
        "per s; X server: Xvfb's, the same way; shown: distinct pictures a second on the screen (x11grab at 60/s, "
        "grabbed on other cores); ratio: CPU against mpv --vo=x11 in the same layout and cores, above 1 costs more. "
        f"Pinned: `taskset -c {a.cpus}` for every player.",
        "",
        f"![ratios]({plot_name})",
        "",
        "| item, cores | layout | player | CPU s/s | X server s/s | shown /s | peak RSS MiB | ratio | runs (CPU) |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    for key in order:
        cores, layout, player = key
        rs = results[key]
        med = {k: statistics.median(r[k] for r in rs) for k in rs[0]}
        peer = statistics.median(r["cpu"] for r in results[(cores, layout, "mpv --vo=x11")])
        lines.append(f"| {cores} | {layout} | {player} | {fmt(med['cpu'])} | {fmt(med['server'])} | "
                     f"{fmt(med['shown'], 1)} | {fmt(med['rss'], 0)} | {med['cpu'] / peer:.2f} | "
                     f"{', '.join(fmt(r['cpu']) for r in rs)} |")
    section = "\n".join(lines) + "\n"
    text = open(a.results).read() if os.path.exists(a.results) else ""
    start = text.find(f"## {a.section}\n")
    if start >= 0:
        end = text.find("\n## ", start + 1)
        text = text[:start] + section + ("\n" + text[end + 1:] if end >= 0 else "")
    else:
        text = text.rstrip("\n") + "\n\n" + section
    with open(a.results, "w") as f:
        f.write(text)


def plot(a, results, order):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    groups = sorted({(c, l) for c, l, _ in order}, key=lambda g: [k[:2] for k in order].index(g))
    names = [p for p in dict.fromkeys(p for _, _, p in order) if p != "mpv --vo=x11"]
    fig, ax = plt.subplots(figsize=(max(11, 1.1 * len(groups)), 5.5))
    width = 0.8 / max(1, len(names))
    for i, name in enumerate(names):
        ratios = []
        for c, l in groups:
            peer = statistics.median(r["cpu"] for r in results[(c, l, "mpv --vo=x11")])
            ours = statistics.median(r["cpu"] for r in results[(c, l, name)])
            ratios.append(ours / peer)
        xs = [g + (i - (len(names) - 1) / 2) * width for g in range(len(groups))]
        bars = ax.bar(xs, ratios, width, label=name)
        ax.bar_label(bars, fmt="%.2f", fontsize=7)
    ax.axhline(1.0, color="black", linewidth=0.8)
    ax.axhline(0.9, color="green", linewidth=0.8, linestyle="--", label="goal 0.9")
    ax.set_xticks(range(len(groups)), [l.replace(", ", "\n") + "\n" + re.sub(r" \(.*\)", "", c).replace(", ", "\n")
                                       for c, l in groups], fontsize=8)
    ax.set_ylabel("CPU s/s against mpv --vo=x11 (same layout, same cores)")
    ax.set_title("The whole player in a window: CPU against mpv --vo=x11 with its OSC")
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(a.plot, dpi=100)


def run_item(a, item, layouts, script, results, order):
    """The interleaved rounds of one item, into results (by item and cores, layout, player)."""
    for rnd in range(a.runs):
        for cores_name, cpus in ((f"4 pinned ({a.cpus})", a.cpus), ("all", ""))[:1 if a.pinned_only else 2]:
            cores = f"{item_label(item)}, {cores_name}"
            for layout in layouts:
                kx_script(layout, script)
                named = [(k, v) for k, v in players(a, item, layout, script).items()
                         if not a.players or k == "mpv --vo=x11" or k in a.players.split(",")]
                shift = rnd % len(named)
                for player, (cmd, env) in named[shift:] + named[:shift]:
                    key = (cores, layout_name(layout), player)
                    shot = None
                    if a.shots and rnd == 0 and not cpus:
                        os.makedirs(a.shots, exist_ok=True)
                        name = f"{item_label(item)} {key[1]} {player}"
                        shot = os.path.join(a.shots, re.sub(r"[^a-z0-9]+", "-", name.lower()) + ".png")
                    for _ in range(3):  # a grab that could not keep up (or connect) says nothing
                        r = one_run(a, cmd, env, cpus, shot)
                        if r and r["grabbed"] >= 50:
                            break
                    if not r:
                        sys.exit(f"bench: {' '.join(cmd)} did not run")
                    results.setdefault(key, []).append(r)
                    if key not in order:
                        order.append(key)
                    print(f"round {rnd + 1}: {key[0]:>23} | {key[1]:<28} | {player:<22} cpu {r['cpu']:.3f} "
                          f"server {r['server']:.3f} shown {r['shown']:.1f}/s grabbed {r['grabbed']:.1f}/s", flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kxdemo", required=True)
    ap.add_argument("--samples", required=True)
    ap.add_argument("items", nargs="+", help="the noisy samples, each its own rows")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--seconds", type=float, default=6)
    ap.add_argument("--settle", type=float, default=4)
    ap.add_argument("--cpus", default="4-7", help="the pinned cores (all cores is the other set)")
    ap.add_argument("--grab-cpus", default="0-1", help="where x11grab counts the pictures")
    ap.add_argument("--kx-gpu", action="store_true", help="also kxdemo forced onto SDL's OpenGL path")
    ap.add_argument("--kx-before", help="another kxdemo (an earlier build) as the player \"kxdemo before\"")
    ap.add_argument("--layouts", default="all", help="all, or a comma list of indexes into the four layouts")
    ap.add_argument("--shots", help="a folder for one screen grab per layout and player (to look at)")
    ap.add_argument("--players", help="a comma list of the players to run (mpv --vo=x11 always runs)")
    ap.add_argument("--pinned-only", action="store_true", help="leave out the runs on all cores")
    ap.add_argument("--section", default="The whole player in a window beside mpv")
    ap.add_argument("--results", required=True)
    ap.add_argument("--plot", required=True)
    a = ap.parse_args()
    layouts = LAYOUTS if a.layouts == "all" else [LAYOUTS[int(i)] for i in a.layouts.split(",")]
    results, order = {}, []
    with tempfile.TemporaryDirectory() as tmp:
        a.defaults = os.path.join(tmp, "defaults")
        for item in a.items:
            run_item(a, item, layouts, os.path.join(tmp, "layout.txt"), results, order)
    write_results(a, results, order, os.path.basename(a.plot))
    plot(a, results, order)


if __name__ == "__main__":
    main()
