#!/usr/bin/env bash
# kxplay's command line: what it prints and how it exits.
#   kxplay_test.sh KXPLAY SAMPLES_DIR
set -euo pipefail
kxplay="$1"
samples="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "kxplay_test: $*" >&2; exit 1; }

out="$("$kxplay" --headless --seek 9 --first-frame "$samples/sample_360p.mp4" 2>/dev/null)" || fail "a clean end must exit 0"
grep -Eq '^first_frame_ms=[0-9.]+$' <<<"$out" || fail "no first-frame line: $out"
grep -Eq '^frames=[0-9]+ dropped=[0-9]+ seconds=[0-9.]+ fps=[0-9.]+ shown=[0-9]+ late=[0-9]+$' <<<"$out" || fail "no summary line: $out"
# The engine's count of pictures shown is the sink's (the last may be in flight).
awk '{ split($1, f, "="); split($5, s, "="); exit !(s[2] >= f[2] - 1 && s[2] <= f[2] && f[2] > 0) }' <<<"$(grep "^frames=" <<<"$out")" ||
  fail "the engine's shown count is not what the sink got: $out"

out="$("$kxplay" --untimed "$samples/sample_360p.mp4" 2>/dev/null)" || fail "untimed must exit 0"
grep -q '^frames=300 ' <<<"$out" || fail "untimed must present every picture: $out"

out="$("$kxplay" --headless --for 0.5 "$samples/sample_360p.mp4" 2>/dev/null)" || fail "--for must end cleanly"
secs="$(sed -n 's/.* seconds=\([0-9.]*\) .*/\1/p' <<<"$out")"
awk -v s="$secs" 'BEGIN { exit !(s >= 0.5 && s < 1.5) }' || fail "--for 0.5 played $secs s"

head -c 4096 /dev/zero >"$tmp/zeros.bin"
set +e
"$kxplay" --headless "$tmp/zeros.bin" >/dev/null 2>"$tmp/err"
rc=$?
"$kxplay" --rate 3 "$samples/sample_360p.mp4" >/dev/null 2>&1
rc_args=$?
"$kxplay" --at 1:rate=3 "$samples/sample_360p.mp4" >/dev/null 2>&1
rc_at=$?
set -e
[ "$rc" -eq 1 ] || fail "a playback error must exit 1, got $rc"
grep -q '^kxplay: playback error DemuxMalformed$' "$tmp/err" || fail "the error name goes to stderr: $(cat "$tmp/err")"
grep -qF "kxplay: $tmp/zeros.bin is damaged or not a media file" "$tmp/err" || fail "and what happened, in words: $(cat "$tmp/err")"
[ "$rc_args" -eq 2 ] || fail "bad arguments must exit 2, got $rc_args"
[ "$rc_at" -eq 2 ] || fail "a rate out of range in --at must exit 2, got $rc_at"

# Timed actions: a seek to 8 s at 0.2 s leaves under 3 s of the 10 s item.
out="$("$kxplay" --headless --at 0.2:seek=8 --at 0.3:rate=2 --at 0.4:pause --at 0.5:play "$samples/sample_360p.mp4" 2>/dev/null)" ||
  fail "--at must end cleanly"
secs="$(sed -n 's/.* seconds=\([0-9.]*\) .*/\1/p' <<<"$out")"
awk -v s="$secs" 'BEGIN { exit !(s < 3) }' || fail "--at 0.2:seek=8 then 2x played $secs s"

# In a window (SDL's offscreen one) the picture takes the shape it is shown
# in: a quarter turn from its display matrix, wide samples widened. The
# software surface keeps EGL out: it is unloaded before a leak check runs, and
# what it keeps then cannot be named or suppressed.
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x180:rate=10:duration=1 -pix_fmt yuv420p \
  -c:v libx264 -threads 1 "$tmp/plain.mp4"
ffmpeg -nostdin -loglevel error -y -i "$tmp/plain.mp4" -c copy -metadata:s:v:0 rotate=90 "$tmp/turned.mp4"
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x180:rate=10:duration=1 -vf setsar=2/1 \
  -pix_fmt yuv420p -c:v libx264 -threads 1 "$tmp/wide.mp4"
for c in plain:960x540 turned:303x540 wide:960x270; do
  out="$(SDL_VIDEODRIVER=offscreen SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 KX_AUDIO=null "$kxplay" --for 0.5 "$tmp/${c%%:*}.mp4" 2>/dev/null)" || fail "${c%%:*} must play"
  grep -qx "picture=${c#*:}" <<<"$out" || fail "${c%%:*} must be shown ${c#*:}: $out"
done

help="$("$kxplay" --help)" || fail "--help must exit 0"
grep -q '^usage: kxplay ' <<<"$help" || fail "--help must print the usage: $help"
echo "kxplay_test: ok"
