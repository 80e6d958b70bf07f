#!/usr/bin/env bash
# Runs the demo host. With a display: its window on the home screen. Without
# one: the scripted tour of every feature (apps/demo/tour.txt), or with a
# FILE-OR-URL that item alone (apps/demo/item.txt), headless, writing the
# shots, the screenshot the tour takes and an MP4 of the whole run under
# build/demo-out (KX_DEMO_OUT elsewhere), then printing their paths.
#   tools/demo.sh BUILD_DIR [kxdemo options...] [FILE-OR-URL]
set -euo pipefail
usage="usage: demo.sh BUILD_DIR [kxdemo options...] [FILE-OR-URL]"
build="${1:?$usage}"
shift
root="${KX_SOURCE:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
kxdemo="$build/apps/demo/kxdemo"

# The input, if any: the one argument that is neither an option nor an
# option's value.
input=""
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    -h|--help)
      echo "demo: the demo host; without a display the tour (or the FILE-OR-URL given) plays headless."
      echo "$usage"
      [ -x "$kxdemo" ] && "$kxdemo" --help
      exit 0
      ;;
    --samples|--zoom|--device|--script|--out|--record) i=$((i + 1)) ;;
    -*) ;;
    *) input="${args[i]}" ;;
  esac
done

samples="${KX_SAMPLES:-$root/build/samples}"
"$root/tools/make_samples.sh" "$samples"
if [ ! -x "$kxdemo" ]; then
  echo "demo: $kxdemo is not built (cmake --build $build --target kxdemo)" >&2
  exit 1
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: the window is the phone's screen; the mouse is a finger, the keys are listed at the bottom"
  exec "$kxdemo" --samples "$samples" "$@"
fi

script="$root/apps/demo/tour.txt" what="the tour" video=tour.mp4
if [ -n "$input" ]; then script="$root/apps/demo/item.txt" what="$input" video=item.mp4; fi
out="${KX_DEMO_OUT:-$root/build/demo-out}"
rm -rf "$out"
mkdir -p "$out"
echo "demo: no display; playing $what headless into $out"
status=0
# The tour is a guest: its cache, settings and pictures stay under $out, not
# in the home folder's.
KX_PHOTOS_PATH="$out/photos" KX_PHOTOS_AUTHORIZATION=authorized KX_HOME="$out/home" \
  KX_USER_DEFAULTS_PATH="$out/config/defaults" XDG_CONFIG_HOME="$out/config" XDG_DATA_HOME="$out/data" \
  XDG_CACHE_HOME="$out/cache" XDG_STATE_HOME="$out/state" \
  "$kxdemo" --samples "$samples" --script "$script" --out "$out" --record "$out/$video" "$@" \
  >"$out/log.txt" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 20 "$out/log.txt" >&2
  echo "demo: $what failed (status $status); the whole log is $out/log.txt" >&2
  exit "$status"
fi
shopt -s nullglob
echo "demo: shots"
for f in "$out"/[0-9][0-9]-*.png; do echo "  $f"; done
photos=("$out"/photos/*.png)
if [ ${#photos[@]} -gt 0 ]; then
  echo "demo: the screenshot taken in full screen"
  for f in "${photos[@]}"; do echo "  $f"; done
fi
echo "demo: the whole run as a video"
echo "  $out/$video"
echo "demo: the log"
echo "  $out/log.txt"
