#!/usr/bin/env python3
"""The engine beside its peers (ffmpeg, mpv), measured in one run.

    peers.py --kxplay PATH --play PATH --samples DIR [--runs N] [--play-seconds S]
             [--quick] [--results FILE] [--cpus LIST] [--core-sets LISTS]
             [--rows GROUPS] [--section TITLE]

--core-sets: the seek, start and first-picture rows run once for each set
(taskset lists, "all" for every core; "4-7,all" by default). --rows: which
groups run (untimed, cpu, seek, start, first, paused, memory; all by
default). --section: the table goes into that section of --results, the
rest of the file kept; without it the table replaces the file's first
section and the sections after it are kept.

Every row runs the project and its peers in turn, --runs times (at least
five), rotating who goes first; a figure is the median of its runs and its
ratio is project / peer (above 1: slower or costlier). Whole processes are
compared with whole processes (wall time, CPU and peak memory from wait4),
in-process figures with in-process ones (our player's own clock against
mpv's own events). Prints the table and writes it, with every run and the
commands, to --results (bench/RESULTS.md).
"""
import argparse
import datetime
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FPS = 30.0  # the samples' frame rate

# mpv's side of the in-process figures: times a seek from the command to
# mpv's own "playback-restart" event, or pauses after a while.
MPV_SCRIPT = r'''
local o = {after = 1.0, target = -1, exact = "yes", pause = -1}
require("mp.options").read_options(o, "kx")
local t0, armed = nil, false
mp.register_event("playback-restart", function()
    if t0 then
        io.stdout:write(string.format("kx_seek_ms=%.1f\n", (mp.get_time() - t0) * 1000))
        io.stdout:flush()
        mp.command("quit")
    elseif not armed then
        armed = true
        if o.target >= 0 then
            mp.add_timeout(o.after, function()
                t0 = mp.get_time()
                mp.commandv("seek", tostring(o.target), o.exact == "yes" and "absolute+exact" or "absolute+keyframes")
            end)
        end
        if o.pause >= 0 then
            mp.add_timeout(o.pause, function() mp.set_property_bool("pause", true) end)
        end
    end
end)
'''


def task_switches(pid):
    """Context switches of every thread of pid so far (None once it is gone)."""
    total = 0
    try:
        for tid in os.listdir("/proc/%d/task" % pid):
            try:
                with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                    for line in f:
                        if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                            total += int(line.split()[1])
            except OSError:
                pass
    except OSError:
        return None
    return total


def thread_count(pid):
    try:
        return len(os.listdir("/proc/%d/task" % pid))
    except OSError:
        return 0


def run_measured(cmd, env=None, timeout=900, sample=None):
    """Runs cmd to its end: wall seconds, the child's CPU seconds, peak RSS
    (KiB, from wait4), the most threads seen, output and status. `sample`
    (start, length): also the context switches per second of the whole
    process between those two instants after its start."""
    e = dict(os.environ)
    e.update(env or {})
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        t0 = time.monotonic()
        p = subprocess.Popen(cmd, stdout=out, stderr=err, env=e, stdin=subprocess.DEVNULL)
        threads, switches, marks = 0, None, {}
        while True:
            pid, status, ru = os.wait4(p.pid, os.WNOHANG)
            if pid:
                break
            now = time.monotonic() - t0
            threads = max(threads, thread_count(p.pid))
            if sample:
                for key, at in (("a", sample[0]), ("b", sample[0] + sample[1])):
                    if key not in marks and now >= at:
                        marks[key] = (task_switches(p.pid), now)
                if "a" in marks and "b" in marks and switches is None and None not in (marks["a"][0], marks["b"][0]):
                    switches = (marks["b"][0] - marks["a"][0]) / (marks["b"][1] - marks["a"][1])
            if now > timeout:
                p.kill()
            time.sleep(0.002 if now < 1 else 0.01)
        wall = time.monotonic() - t0
        out.seek(0)
        err.seek(0)
        stdout = out.read().decode(errors="replace")
        stderr = err.read().decode(errors="replace")
    return {"wall": wall, "cpu": ru.ru_utime + ru.ru_stime, "rss_mib": ru.ru_maxrss / 1024.0, "threads": threads,
            "switches": switches, "out": stdout, "err": stderr, "rc": os.waitstatus_to_exitcode(status)}


def field(text, name):
    m = re.search(r"\b%s=(-?[0-9.]+)" % re.escape(name), text)
    return float(m.group(1)) if m else None


def mpv_first_frame(text):
    m = re.search(r"\[\s*([0-9.]+)\]\s*\[cplayer\] first video frame after restart shown", text)
    return float(m.group(1)) if m else None


def med(xs):
    xs = [x for x in xs if x is not None]
    return statistics.median(xs) if xs else None


class Table:
    def __init__(self):
        self.rows = []      # (group, figure, ours, peer name, peer value, unit, ratio, goal, runs text)
        self.commands = []  # (group, text)
        self.errors = []

    def add(self, group, figure, unit, ours, peer_name, peer, goal=None):
        """ours, peer: lists of runs. goal: the ratio to stay at or under."""
        o, p = med(ours), med(peer)
        ratio = o / p if o is not None and p and p > 0 and o >= 0 else None
        fmt = lambda xs: ", ".join("-" if x is None else "%.4g" % x for x in xs)
        self.rows.append((group, figure, o, peer_name, p, unit, ratio, goal, "%s | %s" % (fmt(ours), fmt(peer))))
        g = "" if goal is None else ("<= %.2f %s" % (goal, "-" if ratio is None else ("ok" if ratio <= goal else "MISSED")))
        v = lambda x: "-" if x is None else "%.4g %s" % (x, unit)
        print("  %-10s %-44s %12s  %-24s %12s %7s  %s" % (group, figure, v(o), peer_name, v(p),
                                                          "-" if ratio is None else "%.3f" % ratio, g), flush=True)

    def command(self, group, ours, peer):
        self.commands.append((group, ours, peer))

    def markdown(self, header, level="##"):
        lines = [header, "", "| group | figure | KXPlayer | peer | peer's figure | ratio | goal | runs: ours \\| peer |",
                 "|---|---|---|---|---|---|---|---|"]
        for group, figure, o, pname, p, unit, ratio, goal, runs in self.rows:
            v = lambda x: "-" if x is None else "%.4g %s" % (x, unit)
            g = "" if goal is None else "<= %.2f (%s)" % (goal, "-" if ratio is None else ("met" if ratio <= goal else "missed"))
            lines.append("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
                group, figure, v(o), pname, v(p), "-" if ratio is None else "%.3f" % ratio, g, runs.replace("|", "\\|")))
        lines += ["", level + " Commands", ""]
        for group, ours, peer in self.commands:
            lines.append("- %s: `%s` beside `%s`" % (group, ours, peer))
        if self.errors:
            lines += ["", level + " Errors", ""] + ["- " + e for e in self.errors]
        return "\n".join(lines) + "\n"


def rotate(runs, fns):
    """Runs every function once per round, the first of the round rotating;
    a list of results per function."""
    results = [[] for _ in fns]
    for i in range(runs):
        order = list(range(len(fns)))
        k = i % len(fns)
        order = order[k:] + order[:k]
        for j in order:
            results[j].append(fns[j]())
    return results


def seek_start_first(args, table, ok, cores, items, runs, script, quiet, rows):
    """The seek, start-at-a-position and first-picture rows of `items` on
    the cores of taskset list `cores` ("all": every core)."""
    pin = [] if cores == "all" else ["taskset", "-c", cores]
    where = "all cores" if cores == "all" else "%d pinned (%s)" % (len(os.sched_getaffinity(0) & parse_cpus(cores)), cores)
    mpv = pin + ["mpv", "--no-config", "--really-quiet", "--vo=null", "--ao=null"]
    mpv_script = mpv + ["--script=" + script]
    ffmpeg = pin + ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"]
    w = lambda cmd, env=None: (lambda: run_measured(cmd, env)["wall"] * 1000)
    for n, item in items.items():
        group = "%s, %s" % (n, where)
        duration = float(subprocess.check_output(
            ["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", item]).decode())
        target = 2 * int(duration * 0.6 / 2) + 1.9  # just before a keyframe: the most to catch up
        # The accurate seek's floor: ffmpeg decoding from the keyframe to the
        # target, less the same without a seek (whole processes).
        one = [*ffmpeg, "-i", item, "-frames:v", "1", "-f", "null", "-"]
        sought = [*ffmpeg, "-ss", "%g" % target, "-i", item, "-frames:v", "1", "-f", "null", "-"]
        if "seek" in rows:
            # Seeks during playback, in-process on both sides: the player's
            # own first picture after the seek, mpv's own playback-restart.
            print("== seek during playback, %s (in-process, ms)" % group, flush=True)
            for accurate in (True, False):
                kx = [*pin, args.play, "--for", "10", "--seek-during", "1", "%g" % target, item]
                if not accurate:
                    kx.insert(-1, "--keyframe-seek")
                mp = [*mpv_script, "--hr-seek=%s" % ("yes" if accurate else "no"),
                      "--script-opts=kx-after=1,kx-target=%g,kx-exact=%s" % (target, "yes" if accurate else "no"), item]
                kx_seek = lambda kx=kx: (lambda r: field(r["out"], "seek_ms") if ok(r, "kx_engine_play --seek-during") else None)(
                    run_measured(kx, quiet))
                mpv_seek = lambda mp=mp: (lambda r: field(r["out"], "kx_seek_ms") if ok(r, "mpv seek") else None)(run_measured(mp))
                a, b = rotate(runs, [kx_seek, mpv_seek])
                kind = "frame-exact" if accurate else "keyframe"
                table.add(group, "%s seek to %g s" % (kind, target), "ms", a, "mpv --hr-seek=%s" % ("yes" if accurate else "no"),
                          b, 1.0)
                table.command("%s %s seek" % (group, kind), " ".join(kx), " ".join(mp))
        if "start" in rows:
            # Starting at a position with accurate seek: the extra time to the
            # first picture over a plain start, whole processes on both sides,
            # and ours in-process too.
            print("== start at %g s, %s" % (target, group), flush=True)
            kx_at = [*pin, args.play, "--exit-on-first", "--for", "10", "--seek", "%g" % target, item]
            kx_plain = [*pin, args.play, "--exit-on-first", "--for", "10", item]
            opened = {"at": [], "plain": []}

            def kx_run(cmd, key):
                def run():
                    r = run_measured(cmd, quiet)
                    if not ok(r, "kx_engine_play --exit-on-first"):
                        opened[key].append(None)
                        return None
                    opened[key].append(field(r["out"], "open_ms"))
                    return r["wall"] * 1000
                return run

            a, b, c, d = rotate(runs, [kx_run(kx_at, "at"), kx_run(kx_plain, "plain"), w(sought), w(one)])
            diff = lambda xs, ys: [None if x is None or y is None else x - y for x, y in zip(xs, ys)]
            floor = diff(c, d)
            table.add(group, "start at %g s: extra time to the first picture" % target, "ms", diff(a, b),
                      "ffmpeg -ss, its extra time", floor, 1.25)
            table.add(group, "  the same in-process (open to first picture)", "ms", diff(opened["at"], opened["plain"]),
                      "ffmpeg -ss, its extra time", floor)
            table.command("%s start at a position" % group, " ".join(kx_at) + " ; " + " ".join(kx_plain),
                          " ".join(sought) + " ; " + " ".join(one))
        if "first" in rows:
            # Start to the first picture: whole processes, then in-process.
            print("== first picture, %s" % group, flush=True)
            kx = [*pin, args.play, "--exit-on-first", "--for", "10", item]
            mp1 = [*mpv, "--no-audio", "--frames=1", item]
            mplog = [*pin, "mpv", "--no-config", "--msg-time", "--msg-level=all=no,cplayer=v", "--vo=null", "--ao=null",
                     "--no-audio", "--frames=1", item]
            res = {"open": []}

            def kx_whole():
                r = run_measured(kx, quiet)
                if not ok(r, "kx_engine_play --exit-on-first"):
                    return None
                res["open"].append(field(r["out"], "open_ms"))
                return r["wall"]

            a, b, c, d = rotate(runs, [kx_whole, lambda: run_measured(one)["wall"], lambda: run_measured(mp1)["wall"],
                                       lambda: mpv_first_frame((lambda r: r["out"] + r["err"])(run_measured(mplog)))])
            table.add(group, "process start to first picture", "s", a, "ffmpeg -frames:v 1", b)
            table.add(group, "process start to first picture", "s", a, "mpv --no-audio", c, 0.8)
            table.add(group, "open to first picture, in-process", "s", [x / 1000 if x else None for x in res["open"]],
                      "mpv --no-audio, its own log", d, 0.8)
            table.command("%s first picture" % group, " ".join(kx), " ; ".join(" ".join(x) for x in (one, mp1, mplog)))


def parse_cpus(text):
    """The cores of a taskset list such as 0-3,8."""
    cores = set()
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        cores.update(range(int(lo), int(hi or lo) + 1))
    return cores


def write_results(path, text, section):
    """Writes `text` into `path`: as the section titled `section` (replaced
    where it is, else added at the end), or without one as the file's first
    section; every other section is kept."""
    try:
        with open(path) as f:
            old = f.read().split("\n")
    except OSError:
        old = []
    own = {"## Commands", "## Errors"}
    if section:
        title = "## " + section
        start = next((i for i, l in enumerate(old) if l == title), None)
        if start is None:
            kept_before, kept_after = old, []
        else:
            end = next((i for i in range(start + 1, len(old)) if old[i].startswith("## ")), len(old))
            kept_before, kept_after = old[:start], old[end:]
    else:
        end = next((i for i in range(1, len(old)) if old[i].startswith("## ") and old[i] not in own), len(old))
        kept_before, kept_after = [], old[end:]
    before = "\n".join(kept_before).rstrip("\n")
    after = "\n".join(kept_after)
    with open(path, "w") as f:
        f.write((before + "\n\n" if before else "") + text.rstrip("\n") + "\n" + ("\n" + after if after else ""))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kxplay", required=True)
    ap.add_argument("--play", required=True, help="kx_engine_play")
    ap.add_argument("--samples", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--play-seconds", type=float, default=10.0)
    ap.add_argument("--quick", action="store_true", help="fewer items, shorter plays")
    ap.add_argument("--results", default=os.path.join(ROOT, "bench", "RESULTS.md"))
    ap.add_argument("--cpus", default="", help="taskset list for every program, e.g. 0-1")
    ap.add_argument("--core-sets", default="4-7,all", help="taskset lists for the seek, start and first-picture rows")
    ap.add_argument("--rows", default="untimed,cpu,seek,start,first,paused,memory")
    ap.add_argument("--section", default="", help="write into this section of --results, keeping the rest")
    ap.add_argument("--items", default="", help="the untimed and CPU rows' items (sample_NAME.mp4), e.g. 1080p_noise,2160p_noise")
    args = ap.parse_args()
    runs = max(5, args.runs)
    rows = set(args.rows.split(","))

    pin = ["taskset", "-c", args.cpus] if args.cpus else []
    cores = len(os.sched_getaffinity(0)) if not args.cpus else None
    convert_threads = max(1, min(4, (os.cpu_count() or 1) // 4))  # the engine's untimed conversion bands
    quiet = {"KX_AUDIO": "null"}
    mpv = pin + ["mpv", "--no-config", "--really-quiet", "--vo=null", "--ao=null"]
    ffmpeg = pin + ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"]
    script = tempfile.NamedTemporaryFile("w", suffix=".lua", delete=False)
    script.write(MPV_SCRIPT)
    script.close()
    mpv_script = mpv + ["--script=" + script.name]
    table = Table()

    names = ["360p", "720p", "1080p", "2160p", "1080p_hevc"]
    if args.quick:
        names = ["1080p", "2160p", "1080p_hevc"]
    if args.items:
        names = args.items.split(",")
    items = {}
    for n in names:
        path = os.path.join(args.samples, "sample_%s.mp4" % n)
        if os.path.exists(path):
            items[n] = path
        else:
            table.errors.append("%s is missing (KX_BENCH_SAMPLES=1 tools/make_samples.sh makes it)" % path)
    big = [n for n in ("1080p", "2160p") if os.path.exists(os.path.join(args.samples, "sample_%s.mp4" % n))]
    plain = {n: os.path.join(args.samples, "sample_%s.mp4" % n) for n in big}  # the paused and memory rows' items
    # Seeks, starts and first pictures on media with noise at real bit rates.
    noisy = {}
    for n in ("1080p", "2160p"):
        path = os.path.join(args.samples, "sample_%s_noise.mp4" % n)
        if os.path.exists(path):
            noisy[n + "_noise"] = path
        else:
            table.errors.append("%s is missing (KX_BENCH_SAMPLES=1 tools/make_samples.sh makes it)" % path)
    core_sets = [c for c in args.core_sets.split(",") if c]
    duration = float(subprocess.check_output(
        ["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", plain[big[0]]]).decode())

    def ok(r, what):
        if r["rc"] != 0:
            table.errors.append("%s: exit %d: %s" % (what, r["rc"], r["err"].strip()[-300:]))
            return False
        return True

    print("samples: %s (%.0f s each), %d runs a row, cores: %s, conversion threads for ffmpeg: %d" %
          (args.samples, duration, runs, args.cpus or cores, convert_threads), flush=True)

    # Untimed decoding, whole processes: ours converts every picture to BGRA.
    print("== untimed decode (whole process, wall seconds)", flush=True)
    for n, item in (items.items() if "untimed" in rows else []):
        kx = [*pin, args.kxplay, "--untimed", "--headless", item]
        ffn = [*ffmpeg, "-i", item, "-f", "null", "-"]
        ffb = [*ffmpeg, "-filter_threads", str(convert_threads), "-i", item, "-vf", "format=bgra", "-f", "null", "-"]
        mpb = [*mpv, "--untimed", "--ao-null-untimed", "--framedrop=no", "--vf=format=fmt=bgra", item]
        wall = lambda cmd, env=None, what="": (lambda: (lambda r: r["wall"] if ok(r, what or cmd[0]) else None)(run_measured(cmd, env)))
        a, b, c, d = rotate(runs, [wall(kx, quiet, "kxplay --untimed"), wall(ffn), wall(ffb), wall(mpb)])
        table.add(n, "untimed decode", "s", a, "ffmpeg -f null", b, 1.05)
        table.add(n, "untimed decode", "s", a, "ffmpeg to BGRA", c)
        table.add(n, "untimed decode", "s", a, "mpv to BGRA", d)
        table.command(n + " untimed", " ".join(kx), " ; ".join(" ".join(x) for x in (ffn, ffb, mpb)))

    # CPU per media second at 1x and 2x, whole processes.
    secs = 3.0 if args.quick else args.play_seconds
    print("== CPU seconds per media second (whole process)", flush=True)
    for rate in ((1, 2) if "cpu" in rows else ()):
        for n, item in items.items():
            kx = [*pin, args.kxplay, "--headless", "--for", str(secs), "--rate", str(rate), item]
            mp = [*mpv, "--length=%g" % (secs * rate), "--speed=%g" % rate, item]

            counts = {"shown": [], "dropped": [], "late": []}

            def kx_cpu(kx=kx, counts=counts):
                r = run_measured(kx, quiet)
                if not ok(r, "kxplay --headless"):
                    return None
                media = ((field(r["out"], "frames") or 0) + (field(r["out"], "dropped") or 0)) / FPS
                for k in counts:
                    v = field(r["out"], k)
                    counts[k].append(None if v is None or media <= 0 else v / media)
                return r["cpu"] / media if media > 0 else None

            def mpv_cpu(mp=mp, rate=rate):
                r = run_measured(mp)
                return r["cpu"] / (secs * rate) if ok(r, "mpv") else None

            a, b = rotate(runs, [kx_cpu, mpv_cpu])
            table.add(n, "CPU s per media s at %dx" % rate, "", a, "mpv", b, 0.9)
            # The engine's own counts, per media second (30 is every picture).
            table.add(n, "  pictures shown per media s", "/s", counts["shown"], "-", [])
            table.add(n, "  pictures dropped per media s", "/s", counts["dropped"], "-", [])
            table.add(n, "  pictures late per media s", "/s", counts["late"], "-", [])
        table.command("CPU at %dx" % rate, " ".join(kx), " ".join(mp))

    for cores in core_sets:
        seek_start_first(args, table, ok, cores, noisy, runs, script.name, quiet, rows)

    # Paused: wake-ups a second of the whole process, once settled.
    print("== paused", flush=True)
    item = plain[big[0]] if "paused" in rows else None
    kx = [*pin, args.play, "--for", "1.5", "--paused-for", "4", item]
    mp = [*mpv_script, "--length=30", "--script-opts=kx-pause=1.5", item]
    engine_only = []

    def kx_paused():
        r = run_measured(kx, quiet, sample=(2.8, 2.5))
        if ok(r, "kx_engine_play --paused-for"):
            engine_only.append(field(r["out"], "paused_wakeups_per_s"))
            return r["switches"]
        return None

    def mpv_paused():
        p = subprocess.Popen(mp, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        time.sleep(2.8)
        a = (task_switches(p.pid), time.monotonic())
        time.sleep(2.5)
        b = (task_switches(p.pid), time.monotonic())
        p.kill()
        p.wait()
        return None if None in (a[0], b[0]) else (b[0] - a[0]) / (b[1] - a[1])

    if item:
        a, b = rotate(runs, [kx_paused, mpv_paused])
        table.add(big[0], "wake-ups a second while paused, whole process", "/s", a, "mpv", b)
        table.add(big[0], "  the same, the engine's threads alone", "/s", engine_only, "-", [])
        table.command("paused", " ".join(kx), " ".join(mp))

    # Peak memory and threads at 1x, a 10 MiB buffer cap.
    print("== memory and threads at 1x", flush=True)
    for n in (big if "memory" in rows else []):
        item = plain[n]
        kx = [*pin, args.play, "--max-buffer", "10", "--for", str(secs), item]
        mp = [*mpv, "--length=%g" % secs, "--demuxer-max-bytes=10MiB", "--demuxer-max-back-bytes=0", item]
        got = {"kx": [], "mpv": []}

        def measure(cmd, key, env=None):
            r = run_measured(cmd, env)
            got[key].append(r["threads"] if ok(r, cmd[0]) else None)
            return r["rss_mib"] if r["rc"] == 0 else None

        a, b = rotate(runs, [lambda: measure(kx, "kx", quiet), lambda: measure(mp, "mpv")])
        table.add(n, "peak RSS at 1x", "MiB", a, "mpv", b, 1.0)
        table.add(n, "most threads at 1x", "", got["kx"], "mpv", got["mpv"])
        table.command("%s memory" % n, " ".join(kx), " ".join(mp))

    os.unlink(script.name)
    stamp = datetime.datetime.utcnow().strftime("%Y-%m-%d %H:%M UTC")
    header = ("# Engine benchmarks beside ffmpeg and mpv\n\nMade by `./kx bench%s` on %s (%s cores%s). Medians of %d "
              "interleaved runs; ratio = KXPlayer / peer, above 1 is slower or costlier. Rows of one group ran "
              "side by side; compare only within this file.\n\n%s" % (
                  " --quick" if args.quick else "", stamp, os.cpu_count(), ", pinned to " + args.cpus if args.cpus else "",
                  runs, "Samples: %.0f s each, 30 fps, from tools/make_samples.sh." % duration))
    if args.section:
        header = "## %s\n\nMade by `bench/engine/peers.py --rows %s` on %s (%s cores). Medians of %d interleaved runs; " \
                 "ratio = KXPlayer / peer, above 1 is slower or costlier. Samples: tools/make_samples.sh's items with " \
                 "noise (testsrc2 with temporal noise, 8 Mb/s at 1080p, 25 Mb/s at 2160p, 2 s GOP)." % (
                     args.section, args.rows, stamp, os.cpu_count(), runs)
        write_results(args.results, table.markdown(header, level="###"), args.section)
    else:
        write_results(args.results, table.markdown(header), "")
    print("wrote " + args.results)
    for e in table.errors:
        print("error: " + e, file=sys.stderr)
    return 1 if table.errors else 0


if __name__ == "__main__":
    sys.exit(main())
