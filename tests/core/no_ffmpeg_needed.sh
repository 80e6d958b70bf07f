#!/usr/bin/env bash
# Fails when a program that runs on the fake engine needs FFmpeg's libraries:
# they reach it only through the real engine, which it must not link.
#   no_ffmpeg_needed.sh PROGRAM...
set -euo pipefail
status=0
for program in "$@"; do
  needed="$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
  if [ -z "$needed" ]; then
    echo "$program: no NEEDED entries read" >&2
    status=1
  elif grep -E '^lib(avcodec|avformat|avutil|swscale|swresample|avfilter)\.' <<<"$needed" >/dev/null; then
    echo "$(basename "$program") needs FFmpeg: $(grep -E '^lib(av|sw)' <<<"$needed" | tr '\n' ' ')"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "no FFmpeg library needed"
exit "$status"
