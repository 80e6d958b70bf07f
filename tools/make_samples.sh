#!/usr/bin/env bash
# Makes the sample media from FFmpeg's own test sources (lavfi testsrc2 and
# sine): three renditions of one 10-second item (1080p, 720p, 360p H.264 +
# AAC, a keyframe every 2 s), three noisy 40-second renditions for
# automatic rendition, an HLS copy with 1-second segments, a clip
# without audio and one without video, a clip of two audio languages and a
# subtitle track, a cover picture (PNG), subtitle files for the item and a
# Matroska copy that carries them as tracks.
# Reproducible: fixed bitrate and threads.
# With KX_BENCH_SAMPLES=1 also a 2160p H.264 and a 1080p HEVC item for the
# benchmarks, and noisy 1080p and 2160p H.264 items at the bit rates of real
# video (8 and 25 Mb/s; a plain test pattern compresses to almost nothing
# and decodes far faster): a 4-second piece encoded once and joined end to
# end (encoding the whole length at these sizes takes minutes).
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

stamp="$out/.stamp-$secs-v3"

# The cover: a picture unlike the test pattern, so that it is told apart.
[ -f "$out/cover.png" ] || ffmpeg -hide_banner -loglevel error -y -f lavfi -i "mandelbrot=size=640x360" \
  -frames:v 1 "$out/cover.png"

# Small clips for the engine's robustness tests, on a stamp of their own:
# pictures whose width is no multiple of the converter's block, a clip cut
# off at several points inside its frames, and a tiny H.264 stream whose
# header claims 16000 x 16000.
odd_stamp="$out/.stamp-odd-v1"
if [ ! -f "$odd_stamp" ]; then
  mkdir -p "$out/odd"
  for size in 426x240 30x30 2x2; do
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=30:duration=1" \
      -c:v libx264 -preset veryfast -threads 1 -pix_fmt yuv420p "$out/odd/size_$size.mp4"
  done
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=320x180:rate=30:duration=2" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2" -c:v libx264 -preset veryfast -threads 1 \
    -pix_fmt yuv420p -g 30 -b:v 300k -c:a aac -b:a 64k -ac 2 -movflags +faststart "$out/odd/whole.mp4"
  whole=$(stat -c %s "$out/odd/whole.mp4")
  for pct in 55 65 75 85 95; do
    head -c $((whole * pct / 100)) "$out/odd/whole.mp4" >"$out/odd/cut_$pct.mp4"
  done
  python3 - "$out/odd/huge_claim.h264" <<'PY'
import sys
class Bits:
    def __init__(s): s.b = []
    def u(s, n, v): s.b += [(v >> (n - 1 - i)) & 1 for i in range(n)]
    def ue(s, v): v += 1; n = v.bit_length(); s.u(n - 1, 0); s.u(n, v)
    def se(s, v): s.ue(2 * v - 1 if v > 0 else -2 * v)
    def nal(s, header):  # trailing bits, emulation prevention, start code
        s.u(1, 1)
        while len(s.b) % 8: s.u(1, 0)
        raw = bytes(int(''.join(map(str, s.b[i:i + 8])), 2) for i in range(0, len(s.b), 8))
        out, zeros = bytearray(), 0
        for c in raw:
            if zeros >= 2 and c <= 3: out.append(3); zeros = 0
            out.append(c); zeros = zeros + 1 if c == 0 else 0
        return b'\0\0\0\1' + bytes([header]) + bytes(out)
mbs = 1000  # 16000 / 16 in both directions
sps = Bits(); sps.u(8, 66); sps.u(8, 0); sps.u(8, 51)  # baseline, level 5.1
sps.ue(0); sps.ue(0); sps.ue(2); sps.ue(1); sps.u(1, 0)
sps.ue(mbs - 1); sps.ue(mbs - 1); sps.u(1, 1); sps.u(1, 1); sps.u(1, 0); sps.u(1, 0)
pps = Bits(); pps.ue(0); pps.ue(0); pps.u(1, 0); pps.u(1, 0); pps.ue(0); pps.ue(0); pps.ue(0)
pps.u(1, 0); pps.u(2, 0); pps.se(0); pps.se(0); pps.se(0); pps.u(1, 1); pps.u(1, 0); pps.u(1, 0)
out = bytearray(sps.nal(0x67) + pps.nal(0x68))
i = 0
while len(out) < 10000:  # IDR slices whose macroblocks do not parse
    sl = Bits(); sl.ue(0); sl.ue(7); sl.ue(0); sl.u(4, 0); sl.ue(i % 2); sl.u(1, 0); sl.u(1, 0); sl.se(0); sl.ue(1)
    for k in range(400): sl.u(1, (k * 7 + i) % 3 == 0)
    out += sl.nal(0x65); i += 1
open(sys.argv[1], 'wb').write(out)
PY
  touch "$odd_stamp"
fi
# Long low-resolution items for start times and positions (300 s, 90 s).
long_stamp="$out/.stamp-long-v1"
if [ ! -f "$long_stamp" ]; then
  mkdir -p "$out/long"
  for d in 300 90; do
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=160x90:rate=10:duration=$d" \
      -c:v libx264 -preset veryfast -threads 1 -pix_fmt yuv420p -g 20 -b:v 60k "$out/long/long_$d.mp4"
  done
  touch "$long_stamp"
fi
# Two audio languages and a subtitle track (Matroska, 12 s, 640x360): a
# 440 Hz tone in English (the default), 1320 Hz in French, SubRip in
# English, for the track choice.
tracks_stamp="$out/.stamp-tracks-v1"
if [ ! -f "$tracks_stamp" ]; then
  mkdir -p "$out/tracks"
  srt="$out/tracks/.two_languages.srt"
  printf '1\n00:00:01,000 --> 00:00:03,000\nHello\n\n2\n00:00:05,000 --> 00:00:07,000\nGoodbye\n' >"$srt"
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=640x360:rate=30:duration=12" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=12" \
    -f lavfi -i "sine=frequency=1320:sample_rate=48000:duration=12" -i "$srt" \
    -map 0:v -map 1:a -map 2:a -map 3:s -c:v libx264 -preset veryfast -threads 1 -pix_fmt yuv420p -g 60 \
    -c:a aac -b:a 96k -ac 2 -c:s srt \
    -metadata:s:a:0 language=eng -metadata:s:a:0 title=English \
    -metadata:s:a:1 language=fre -metadata:s:a:1 title="Français" \
    -metadata:s:s:0 language=eng -metadata:s:s:0 title="English subtitles" \
    -disposition:a:0 default -disposition:a:1 0 -disposition:s:0 0 "$out/tracks/two_languages.mkv"
  rm -f "$srt"
  touch "$tracks_stamp"
fi
ff=(ffmpeg -hide_banner -loglevel error -y)

# Three renditions of one 40-second item for automatic rendition (720p at
# 4 Mb/s, 480p at 2 Mb/s, 240p at 600 kb/s, AAC at 96 kb/s), on a stamp of
# their own: long enough for a switch down and one back up, with noise so
# that each really takes its bit rate, a keyframe every second; and an HLS
# master of them (two-second segments).
abr_stamp="$out/.stamp-abr-v2"
if [ ! -f "$abr_stamp" ]; then
  mkdir -p "$out/abr"
  for r in 720:1280:4M 480:854:2M 240:426:600k; do
    IFS=: read -r h w rate <<<"$r"
    "${ff[@]}" -f lavfi -i "testsrc2=size=${w}x${h}:rate=30:duration=40,noise=alls=20:allf=t+u" \
      -f lavfi -i "sine=frequency=440:beep_factor=4:sample_rate=48000:duration=40" \
      -c:v libx264 -preset ultrafast -threads 4 -pix_fmt yuv420p -g 30 -keyint_min 30 -sc_threshold 0 -b:v "$rate" \
      -c:a aac -b:a 96k -ac 2 -movflags +faststart "$out/abr/abr_${h}p.mp4"
    "${ff[@]}" -i "$out/abr/abr_${h}p.mp4" -c copy -f hls -hls_time 2 -hls_list_size 0 -hls_playlist_type vod \
      -hls_segment_filename "$out/abr/hls_${h}p_%03d.ts" "$out/abr/hls_${h}p.m3u8"
  done
  {
    echo "#EXTM3U"
    for r in 720:1280:4200000 480:854:2200000 240:426:750000; do
      IFS=: read -r h w bandwidth <<<"$r"
      echo "#EXT-X-STREAM-INF:BANDWIDTH=$bandwidth,RESOLUTION=${w}x${h}"
      echo "hls_${h}p.m3u8"
    done
  } >"$out/abr/master.m3u8"
  touch "$abr_stamp"
fi

# Subtitles for the ten-second item: a SubRip file and a styled ASS/SSA
# file beside it (DejaVu, which the packages install), on a stamp of their
# own; subtitled.mkv carries both as tracks once the 720p rendition exists.
subs_stamp="$out/.stamp-subs-v1"
if [ ! -f "$subs_stamp" ]; then
  mkdir -p "$out/subtitles"
  cat >"$out/subtitles/sample.srt" <<'SRT'
1
00:00:00,500 --> 00:00:03,000
A test pattern, with a tone

2
00:00:03,500 --> 00:00:06,500
Subtitles are timed on the media clock:
through seeks, speeds and switches

3
00:00:07,000 --> 00:00:09,800
<i>The end is near</i>
SRT
  cat >"$out/subtitles/sample.ass" <<'ASS'
[Script Info]
ScriptType: v4.00+
PlayResX: 640
PlayResY: 360
ScaledBorderAndShadow: yes

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,DejaVu Sans,26,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,1,2,20,20,18,1
Style: Sign,DejaVu Serif,30,&H0000FFFF,&H000000FF,&H00400000,&H00000000,-1,0,0,0,100,100,0,0,1,3,0,8,20,20,16,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.50,0:00:09.80,Sign,,0,0,0,,KXPlayer subtitles
Dialogue: 0,0:00:00.50,0:00:03.00,Default,,0,0,0,,A test pattern, with a tone
Dialogue: 0,0:00:03.50,0:00:06.50,Default,,0,0,0,,Styled by libass: {\c&H88FF88&}colours{\r}, {\i1}italics{\i0}, {\b1}weight{\b0}
Dialogue: 0,0:00:07.00,0:00:09.80,Default,,0,0,0,,{\pos(470,250)\frz12}placed and turned
ASS
  touch "$subs_stamp"
fi

make_joined() {  # NAME WIDTH HEIGHT VIDEO-CODEC-ARGS...; $noise: a filter after the pattern
  local name="$1" size="$2x$3"; shift 3
  local piece="$out/.piece_$name.mp4" list="$out/.list_$name.txt"
  "${ff[@]}" -f lavfi -i "testsrc2=size=$size:rate=30:duration=4${noise:+,$noise}" \
    -f lavfi -i "sine=frequency=440:beep_factor=4:sample_rate=48000:duration=4" \
    "$@" -pix_fmt yuv420p -g 60 -keyint_min 60 -c:a aac -b:a 128k -ac 2 -shortest "$piece"
  : >"$list"
  for _ in $(seq $(((secs + 3) / 4))); do echo "file '$(basename "$piece")'" >>"$list"; done
  "${ff[@]}" -f concat -safe 0 -i "$list" -c copy -movflags +faststart "$out/$name.mp4"
  rm -f "$piece" "$list"
}
bench_stamp="$out/.stamp-bench-$secs-v1"
if [ "${KX_BENCH_SAMPLES:-0}" = 1 ] && [ ! -f "$bench_stamp" ]; then
  make_joined sample_2160p 3840 2160 -c:v libx264 -preset veryfast -threads 8 -sc_threshold 0 -b:v 16M
  make_joined sample_1080p_hevc 1920 1080 -c:v libx265 -preset ultrafast -b:v 4M \
    -x265-params log-level=error:keyint=60:min-keyint=60:scenecut=0
  touch "$bench_stamp"
fi
noise_stamp="$out/.stamp-bench-noise-$secs-v2"
if [ "${KX_BENCH_SAMPLES:-0}" = 1 ] && [ ! -f "$noise_stamp" ]; then
  # Temporal noise: every picture differs from the last, as in a camera's.
  # Held to the rate by the buffer: a 4-second piece is too short for the
  # average alone, which overshoots by half on noise (the bytes then differ
  # from run to run; the bit rate is what matters here).
  grain="noise=alls=14:allf=t+u"
  noise="$grain" make_joined sample_1080p_noise 1920 1080 -c:v libx264 -preset veryfast -threads 8 -sc_threshold 0 \
    -b:v 8M -maxrate 8M -bufsize 16M
  noise="$grain" make_joined sample_2160p_noise 3840 2160 -c:v libx264 -preset veryfast -threads 8 -sc_threshold 0 \
    -b:v 25M -maxrate 25M -bufsize 50M
  touch "$noise_stamp"
fi
# The 720p rendition with both subtitle files as tracks.
make_subtitled() {
  [ -f "$out/subtitled.mkv" ] && return 0
  "${ff[@]}" -i "$out/sample_720p.mp4" -i "$out/subtitles/sample.srt" -i "$out/subtitles/sample.ass" \
    -map 0 -map 1 -map 2 -c:v copy -c:a copy -c:s:0 srt -c:s:1 ass -metadata:s:s:0 language=eng \
    -metadata:s:s:1 language=eng -metadata:s:s:1 title=Styled "$out/subtitled.mkv"
}
if [ -f "$stamp" ]; then
  make_subtitled
  exit 0
fi

video() {  # WIDTH HEIGHT
  echo "testsrc2=size=$1x$2:rate=30:duration=$secs"
}
audio="sine=frequency=440:beep_factor=4:sample_rate=48000:duration=$secs"
enc=(-c:v libx264 -preset veryfast -threads 4 -pix_fmt yuv420p -g 60 -keyint_min 60 -sc_threshold 0
     -c:a aac -b:a 128k -ac 2 -movflags +faststart)

# Converted from RGB by the matrix the stream then declares (BT.709 from
# 720p up, BT.601 below), so that every player shows the colours drawn.
make_rendition() {  # NAME WIDTH HEIGHT BITRATE
  local matrix=smpte170m scale=bt601
  [ "$3" -ge 720 ] && matrix=bt709 scale=bt709
  "${ff[@]}" -f lavfi -i "$(video "$2" "$3"),format=rgb24,scale=out_color_matrix=$scale:out_range=tv,format=yuv420p" \
    -f lavfi -i "$audio" "${enc[@]}" -colorspace "$matrix" -color_primaries "$matrix" -color_trc "$matrix" \
    -color_range tv -b:v "$4" -shortest "$out/$1.mp4"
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

make_subtitled
touch "$stamp"
