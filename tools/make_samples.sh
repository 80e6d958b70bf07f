#!/usr/bin/env bash
# Makes the sample media from FFmpeg's own test sources (lavfi testsrc2 and
# sine): three renditions of one 10-second item (1080p, 720p, 360p H.264 +
# AAC, a keyframe every 2 s), an HLS copy with 1-second segments, a clip
# without audio and one without video. Reproducible: fixed bitrate and threads.
#   tools/make_samples.sh OUTDIR [SECONDS]
set -euo pipefail
out="${1:?usage: make_samples.sh OUTDIR [SECONDS]}"
secs="${2:-10}"
mkdir -p "$out"

# A tiny item (one second, 160x90, H.264 + AAC) for tests that open hundreds.
tiny="$out/tiny_160x90.mp4"
[ -f "$tiny" ] || ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=160x90:rate=30:duration=1" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1" -c:v libx264 -preset veryfast -threads 1 \
  -pix_fmt yuv420p -g 30 -c:a aac -b:a 64k -ac 2 -movflags +faststart "$tiny"

stamp="$out/.stamp-$secs-v1"
[ -f "$stamp" ] && exit 0

ff=(ffmpeg -hide_banner -loglevel error -y)
video() {  # WIDTH HEIGHT
  echo "testsrc2=size=$1x$2:rate=30:duration=$secs"
}
audio="sine=frequency=440:beep_factor=4:sample_rate=48000:duration=$secs"
enc=(-c:v libx264 -preset veryfast -threads 4 -pix_fmt yuv420p -g 60 -keyint_min 60 -sc_threshold 0
     -c:a aac -b:a 128k -ac 2 -movflags +faststart)

make_rendition() {  # NAME WIDTH HEIGHT BITRATE
  "${ff[@]}" -f lavfi -i "$(video "$2" "$3")" -f lavfi -i "$audio" \
    "${enc[@]}" -b:v "$4" -shortest "$out/$1.mp4"
}
make_rendition sample_1080p 1920 1080 4M
make_rendition sample_720p 1280 720 2M
make_rendition sample_360p 640 360 600k

# An HLS copy of the 720p rendition, 1-second segments.
mkdir -p "$out/hls"
"${ff[@]}" -i "$out/sample_720p.mp4" -c copy -f hls -hls_time 1 -hls_list_size 0 \
  -hls_segment_filename "$out/hls/seg_%03d.ts" "$out/hls/index.m3u8"

# Video only, and audio only.
"${ff[@]}" -f lavfi -i "$(video 640 360)" -c:v libx264 -preset veryfast -threads 4 -pix_fmt yuv420p \
  -g 60 -b:v 600k "$out/video_only.mp4"
"${ff[@]}" -f lavfi -i "$audio" -c:a aac -b:a 128k -ac 2 "$out/audio_only.m4a"

touch "$stamp"
