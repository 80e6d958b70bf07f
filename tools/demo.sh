#!/usr/bin/env bash
# Plays the bundled sample on the engine: in a window when there is a
# display, otherwise headless for the whole clip, printing what it played.
#   tools/demo.sh BUILD_DIR [kxplay options...]
set -euo pipefail
build="${1:?usage: demo.sh BUILD_DIR [kxplay options...]}"
shift
root="${KX_SOURCE:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
samples="$root/build/samples"
"$root/tools/make_samples.sh" "$samples"

kxplay="$build/tools/kxplay/kxplay"
if [ ! -x "$kxplay" ]; then
  echo "demo: $kxplay is not built (cmake --build $build --target kxplay)" >&2
  exit 1
fi
clip="$samples/sample_1080p.mp4"
if [ -n "${DISPLAY:-}" ]; then
  echo "demo: playing $clip in a window (space pauses, q quits)"
  exec "$kxplay" --first-frame "$@" "$clip"
fi
echo "demo: no display; playing $clip headless"
exec "$kxplay" --headless --first-frame "$@" "$clip"
