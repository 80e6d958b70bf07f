#!/usr/bin/env bash
# Makes the fuzz targets' seed corpora: tiny clips from FFmpeg's own test
# sources in the containers and codecs the engine meets, odd picture sizes,
# and a truncated clip (playlists are in the engine's tests until the input
# bounds them: a live one never ends its open); well-formed cache maps,
# defaults files and colour texts. A few kilobytes each; nothing is kept in
# the tree.
#   fuzz/seeds.sh OUTDIR
set -euo pipefail
out="${1:?usage: seeds.sh OUTDIR}"
stamp="$out/.stamp-v5"
[ -f "$stamp" ] && exit 0
rm -rf "$out"/{media,cache_map,cookie_jar,user_defaults,hex_color,image_header} "$out"/.stamp-*
mkdir -p "$out"/{media,cache_map,cookie_jar,user_defaults,hex_color,image_header}
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

ff=(ffmpeg -hide_banner -loglevel error -y)
video() { echo "testsrc2=size=$1:rate=10:duration=$2"; }
audio() { echo "sine=frequency=440:sample_rate=8000:duration=$1"; }
x264=(-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 4 -threads 1)

"${ff[@]}" -f lavfi -i "$(video 32x32 0.5)" -f lavfi -i "$(audio 0.5)" "${x264[@]}" -c:a aac -b:a 16k -ac 1 \
  -movflags +faststart "$tmp/h264_aac.mp4"
"${ff[@]}" -f lavfi -i "$(video 30x30 0.4)" "${x264[@]}" -f mpegts "$tmp/odd_30x30.ts"
"${ff[@]}" -f lavfi -i "$(video 2x2 0.3)" "${x264[@]}" "$tmp/tiny_2x2.mp4"
"${ff[@]}" -f lavfi -i "$(video 426x240 0.2)" -c:v mjpeg -q:v 31 "$tmp/mjpeg_426x240.avi"
"${ff[@]}" -f lavfi -i "$(video 48x32 0.5)" -f lavfi -i "$(audio 0.5)" -c:v libvpx -b:v 50k -c:a libopus -b:a 16k \
  -ar 48000 "$tmp/vp8_opus.webm"
"${ff[@]}" -f lavfi -i "$(video 34x18 0.3)" -c:v mpeg4 -q:v 31 "$tmp/mpeg4.mkv"
"${ff[@]}" -f lavfi -i "$(video 17x9 0.3)" -c:v gif "$tmp/anim.gif"
"${ff[@]}" -f lavfi -i "$(video 16x16 0.1)" -frames:v 1 "$tmp/still.png"
"${ff[@]}" -f lavfi -i "$(audio 0.3)" -c:a libmp3lame -b:a 8k "$tmp/tone.mp3"
"${ff[@]}" -f lavfi -i "$(audio 0.2)" -c:a pcm_s16le "$tmp/tone.wav"
"${ff[@]}" -f lavfi -i "$(audio 0.3)" -c:a flac "$tmp/tone.flac"
# A clip cut short in its last frame, moov first so that it still opens.
"${ff[@]}" -f lavfi -i "$(video 64x36 1)" "${x264[@]}" -movflags +faststart "$tmp/whole.mp4"
head -c "$(( $(stat -c %s "$tmp/whole.mp4") - 300 ))" "$tmp/whole.mp4" > "$tmp/truncated.mp4"
rm "$tmp/whole.mp4"
"${ff[@]}" -f lavfi -i "$(video 426x240 0.2)" "${x264[@]}" "$tmp/h264_426x240.mp4"

# Still pictures for the image header reader: PNG in two colour types and
# a JPEG (hand-made headers below).
"${ff[@]}" -f lavfi -i "$(video 16x16 0.1)" -frames:v 1 "$out/image_header/rgb.png"
"${ff[@]}" -f lavfi -i "$(video 12x10 0.1)" -frames:v 1 -pix_fmt gray "$out/image_header/grey.png"
"${ff[@]}" -f lavfi -i "$(video 16x8 0.1)" -frames:v 1 "$out/image_header/baseline.jpg"

# The first byte chooses the path: 0 plain, 1 cache, 3 cache then a replay
# from the cache, 4 a seek.
for f in "$tmp"/*; do
  name="$(basename "$f")"
  { printf '\x00'; cat "$f"; } > "$out/media/$name"
done
for mode in 1 3 4 5; do
  { printf "\\x0$mode"; cat "$tmp/h264_aac.mp4"; } > "$out/media/mode$mode-h264_aac.mp4"
done
{ printf '\x03'; cat "$tmp/truncated.mp4"; } > "$out/media/mode3-truncated.mp4"

python3 - "$out" <<'PY'
import os, struct, sys, zlib
out = sys.argv[1]
def text(t):
    return struct.pack("<I", len(t)) + t
def cmap(total, url, ranges, etag=b"", modified=b"", inode=0):
    b = b"KXCM" + struct.pack("<Iq", 2, total) + text(url) + text(etag) + text(modified) + struct.pack("<Q", inode)
    b += struct.pack("<I", len(ranges)) + b"".join(struct.pack("<qq", s, e) for s, e in ranges)
    return b + struct.pack("<I", zlib.crc32(b))
maps = [cmap(1000, b"http://h/a.mp4", [(0, 100), (200, 1000)]), cmap(-1, b"", []),
        cmap(1 << 40, b"file:/x", [(i * 10, i * 10 + 5) for i in range(50)]),
        cmap(5000, b"http://h/b.mp4", [(0, 4096)], b'"abc"', b"Wed, 21 Oct 2026 07:28:00 GMT", 12345)]
defaults = [b"kxdefaults 1\n",
            b"kxdefaults 1\nb\tflag\t1\ni\tcount\t-9223372036854775808\ns\tname\tA\\tB\\\\C\\x01\\n\n",
            b"kxdefaults 1\ns\tk\\x7f\t\xe4\xb8\xad\xe6\x96\x87\n",
            b"kxdefaults 1\nb\tflag\t2\n", b"kxdefaults 2\n", b"kxdefaults 1\ni\tn\t1"]
colours = [b"@#FF8800", b"@0X#00ff7f", b"@  ab12cd\n", b" 0x1g2h3i", b"@\xc3\x9f\xef\xac\x80FF12",
           b"@#12345", b"`\xe2\x80\x8a#A0B0C0\xe3\x80\x80"]
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def png(w, h, depth=1, colour=0):
    ihdr = struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IEND", b"")
def jpeg(w, h, sof=0xC0, before=b""):
    sof_segment = bytes([0xFF, sof]) + struct.pack(">HBHHB", 17, 8, h, w, 3) + b"\x01\x11\x00\x02\x11\x00\x03\x11\x00"
    return b"\xff\xd8" + before + sof_segment + b"\xff\xd9"
headers = [png(20000, 20000), png(8192, 8192, 8, 6), jpeg(20000, 20000),
           jpeg(640, 480, 0xC2, b"\xff\xe1\x00\x08Exif\x00\x00\xff\xff\xdb\x00\x04\xff\xd9")]
cookies = [b"kxsid=41; Path=/\nsession=7; path=/; Secure\nhttps://a.example.com/media/x",
           b"a=1; Domain=.example.com; Max-Age=60\nb=2; Expires=Thu, 01 Jan 1970 00:00:01 GMT\nhttp://cdn.example.com/",
           b"=x\nk\nc=\x01; Path=media\nhttp://[::1]/x/y"]
for folder, seeds in (("cache_map", maps), ("cookie_jar", cookies), ("user_defaults", defaults),
                      ("hex_color", colours), ("image_header", headers)):
    for i, s in enumerate(seeds):
        open(os.path.join(out, folder, "seed%d" % i), "wb").write(s)
PY
touch "$stamp"
