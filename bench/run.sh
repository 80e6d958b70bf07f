#!/usr/bin/env bash
# Runs the benchmarks beside their peers and writes bench/RESULTS.md.
#   bench/run.sh BUILD_DIR [--quick]
# --quick: 20-second items, fewer rows and shorter plays (a few minutes).
# Env: BENCH_RUNS (5, the least), BENCH_PLAY_SECONDS (10), BENCH_CPUS (a
# taskset list, e.g. 0-1, to hold every program to the same cores).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:?usage: bench/run.sh BUILD_DIR [--quick]}" && pwd)"
quick=0
[ "${2:-}" = "--quick" ] && quick=1

need() { command -v "$1" >/dev/null || { echo "bench: $1 is missing (./kx bench installs it)" >&2; exit 1; }; }
need ffmpeg
need ffprobe
need mpv

kxplay="$build/tools/kxplay/kxplay"
play="$build/bench/engine/kx_engine_play"
for exe in "$kxplay" "$play"; do
  [ -x "$exe" ] || { echo "bench: $exe is not built" >&2; exit 1; }
done

# Items of 60 seconds (20 quick), 360p to 2160p H.264 and 1080p HEVC.
if [ $quick = 1 ]; then samples="$build/bench_samples_quick"; secs=20; else samples="$build/bench_samples"; secs=60; fi
KX_BENCH_SAMPLES=1 "$root/tools/make_samples.sh" "$samples" $secs

status=0
if [ $quick = 0 ] && [ -x "$build/bench/engine/kx_cache_bench" ]; then
  echo "== disk cache (Google Benchmark)"
  KX_SAMPLES_DIR="$samples" KX_BENCH_ITEM="$samples/sample_1080p.mp4" \
    "$build/bench/engine/kx_cache_bench" --benchmark_min_time=0.2 || status=1
fi

if [ $quick = 0 ] && [ -x "$build/bench/engine/kx_network_bench" ]; then
  echo "== network input beside FFmpeg's http (Google Benchmark)"
  KX_SOURCE_DIR="$root" KX_SAMPLES_DIR="$samples" KX_BENCH_ITEM="$samples/sample_1080p.mp4" \
    "$build/bench/engine/kx_network_bench" --benchmark_min_time=0.2 || status=1
fi

for b in "$build"/bench/render/*_bench "$build"/bench/controls/*_bench; do
  [ -x "$b" ] && [ $quick = 0 ] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
done

echo "== engine beside ffmpeg and mpv"
args=(--kxplay "$kxplay" --play "$play" --samples "$samples" --runs "${BENCH_RUNS:-5}"
      --play-seconds "${BENCH_PLAY_SECONDS:-10}" --results "$root/bench/RESULTS.md")
[ $quick = 1 ] && args+=(--quick)
[ -n "${BENCH_CPUS:-}" ] && args+=(--cpus "$BENCH_CPUS")
python3 "$root/bench/engine/peers.py" "${args[@]}" || status=1
echo "== sound against picture beside mpv (private PulseAudio and Xvfb)"
sync_args=(--kxplay "$kxplay" --results "$root/bench/RESULTS.md")
[ $quick = 1 ] && sync_args+=(--quick)
python3 "$root/bench/sync/sync_bench.py" "${sync_args[@]}" || status=1
if [ $quick = 0 ]; then
  echo "== the null sink's pace by its own samples"
  python3 "$root/bench/sync/sink_pace.py" --kxplay "$kxplay" --results "$root/bench/RESULTS.md" || status=1
fi
thumbs="$build/bench/engine/kx_thumbnail_bench"
if [ -x "$thumbs" ]; then
  for item in sample_1080p sample_2160p; do
    echo "== seek-preview thumbnails, $item"
    "$thumbs" --rounds "${BENCH_RUNS:-5}" "$samples/$item.mp4" || status=1
  done
fi
switch="$build/bench/engine/kx_track_switch_bench"
if [ -x "$switch" ]; then
  echo "== audio track switch"
  "$switch" --switches 20 "$samples/tracks/two_languages.mkv" || status=1
fi
live="$build/bench/engine/kx_live_bench"
if [ -x "$live" ]; then
  echo "== a live playlist: seeks in its window, the edge, a stall"
  "$live" --seeks 10 --stall 8 || status=1
fi
demo="$build/apps/demo/kxdemo"
if [ -x "$demo" ] && command -v Xvfb >/dev/null; then
  echo "== the whole player in a window beside mpv (Xvfb, each layout, pinned and on all cores)"
  # The plot needs matplotlib: Debian's, beside a python3 of its own on PATH.
  py=python3
  python3 -c "import matplotlib" 2>/dev/null || py=/usr/bin/python3
  "$py" "$root/bench/view/window_vs_mpv.py" --kxdemo "$demo" --samples "$samples" "$samples/sample_1080p_noise.mp4" \
    "$samples/sample_2160p_noise.mp4" \
    --runs "${BENCH_RUNS:-5}" --cpus "${BENCH_CPUS:-4-7}" --results "$root/bench/RESULTS.md" \
    --plot "$root/bench/window_vs_mpv.png" || status=1
fi
autobench="$build/bench/view/kx_auto_rendition_bench"
if [ -x "$autobench" ]; then
  echo "== automatic rendition over throttled loopback links (1, 3, 8 Mb/s)"
  KX_SOURCE_DIR="$root" "$autobench" "$samples" 40 1 3 8 || status=1
fi
view="$build/bench/view/kx_player_view_play"
if [ -x "$view" ]; then
  echo "== the player view at 1x beside mpv"
  python3 "$root/bench/view/view_vs_mpv.py" "$view" "$samples/sample_1080p.mp4" \
    --seconds "${BENCH_PLAY_SECONDS:-10}" --runs "${BENCH_RUNS:-5}" || status=1
fi
exit $status
