#!/usr/bin/env bash
# Runs the demo host. With a display: its window on the home screen. Without
# one: the scripted tour of every feature, headless, writing its shots, the
# screenshot it takes and an MP4 of the whole run under build/demo-out
# (KX_DEMO_OUT elsewhere), then printing their paths.
#   tools/demo.sh BUILD_DIR [kxdemo options...]
set -euo pipefail
build="${1:?usage: demo.sh BUILD_DIR [kxdemo options...]}"
shift
root="${KX_SOURCE:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
samples="${KX_SAMPLES:-$root/build/samples}"
"$root/tools/make_samples.sh" "$samples"

kxdemo="$build/apps/demo/kxdemo"
if [ ! -x "$kxdemo" ]; then
  echo "demo: $kxdemo is not built (cmake --build $build --target kxdemo)" >&2
  exit 1
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: the window is the phone's screen; the mouse is a finger, the keys are listed at the bottom"
  exec "$kxdemo" --samples "$samples" "$@"
fi

out="${KX_DEMO_OUT:-$root/build/demo-out}"
rm -rf "$out"
mkdir -p "$out"
echo "demo: no display; playing the tour headless into $out"
status=0
KX_PHOTOS_PATH="$out/photos" KX_PHOTOS_AUTHORIZATION=authorized \
  "$kxdemo" --samples "$samples" --script "$root/apps/demo/tour.txt" --out "$out" --record "$out/tour.mp4" "$@" \
  >"$out/log.txt" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 20 "$out/log.txt" >&2
  echo "demo: the tour failed (status $status); the whole log is $out/log.txt" >&2
  exit "$status"
fi
echo "demo: shots"
for f in "$out"/[0-9][0-9]-*.png; do echo "  $f"; done
echo "demo: the screenshot taken in full screen"
for f in "$out"/photos/*.png; do echo "  $f"; done
echo "demo: the whole tour as a video"
echo "  $out/tour.mp4"
echo "demo: the log"
echo "  $out/log.txt"
