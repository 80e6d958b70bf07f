#!/usr/bin/env bash
# The demo's command lines as a new user types them: the help of each entry,
# a file of their own named from where they stand, a missing file, an
# address that fails, a new output folder, and what a run leaves behind.
#   demo_cli_test.sh BUILD_DIR SOURCE_DIR SAMPLES_DIR
set -euo pipefail
build="$1" source="$2" samples="$3"
work="$(mktemp -d "${TMPDIR:-/tmp}/kxdemo-cli-XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "demo_cli_test: $*" >&2; exit 1; }
export KX_HOME="$work/home" KX_USER_DEFAULTS_PATH="$work/defaults" XDG_CONFIG_HOME="$work/config"
export KX_SAMPLES="$samples" KX_SOURCE="$source" KX_BUILD="$build"
unset DISPLAY WAYLAND_DISPLAY
kx="$source/kx" kxdemo="$build/apps/demo/kxdemo"

# Help answers with status 0; ./kx names every command it has.
for form in --help help -h; do
  "$kx" "$form" >"$work/kx-help.txt" || fail "./kx $form must exit 0"
done
for cmd in $(sed -n 's/^  \([a-z]*\)[|)].*/\1/p' "$kx"); do
  grep -q "\./kx $cmd" "$work/kx-help.txt" || fail "./kx help does not list $cmd"
done
set +e; "$kx" no-such-command >/dev/null 2>&1; rc=$?; set -e
[ "$rc" -eq 2 ] || fail "an unknown command must exit 2, got $rc"
"$kxdemo" --help >"$work/kxdemo-help.txt" || fail "kxdemo --help must exit 0"
grep -q '^usage: kxdemo' "$work/kxdemo-help.txt" || fail "kxdemo --help prints no usage"

# ./kx demo --help leaves the last run's output alone.
mkdir -p "$work/out" && touch "$work/out/01-home.png"
KX_DEMO_OUT="$work/out" "$kx" demo --help >"$work/demo-help.txt" || fail "./kx demo --help must exit 0"
[ -f "$work/out/01-home.png" ] || fail "./kx demo --help deleted the last output"
grep -q 'usage: kxdemo' "$work/demo-help.txt" || fail "./kx demo --help does not show kxdemo's options"

# A file of the user's own, named relative to where they stand: it plays.
mkdir -p "$work/here"
cp "$samples/sample_360p.mp4" "$work/here/clip.mp4"
(cd "$work/here" && KX_DEMO_OUT="$work/item" "$kx" demo clip.mp4) >"$work/item.txt" 2>&1 ||
  fail "./kx demo clip.mp4 failed: $(tail -n 5 "$work/item.txt")"
grep -q 'opened "Your item"' "$work/item/log.txt" || fail "the item given was never opened"
python3 - "$source/tests/apps" "$work/item" <<'PY' || fail "the item given did not play"
import sys
sys.path.insert(0, sys.argv[1])
import tour_check as t
home, played = (t.load_png(f"{sys.argv[2]}/{n}") for n in ("01-home.png", "02-your-item.png"))
picture = (0, 60, 390, 250)
sys.exit(0 if t.brightness(played, picture) > 60 and t.difference(home, played, picture) > 40 else 1)
PY

# A missing file: a clear error and a failing status.
set +e
(cd "$work/here" && KX_DEMO_OUT="$work/missing" "$kx" demo gone.mp4) >"$work/missing.txt" 2>&1
rc=$?
set -e
[ "$rc" -ne 0 ] || fail "./kx demo with a missing file must fail"
grep -q "no file at $work/here/gone.mp4" "$work/missing.txt" || fail "the missing file is not named: $(cat "$work/missing.txt")"

# An address that fails: status 1 with the reason in words; --out is made.
set +e
"$kxdemo" --samples "$samples" --script "$source/apps/demo/item.txt" --out "$work/new/deeper" \
  http://127.0.0.1:9/x.mp4 >"$work/refused.txt" 2>&1
rc=$?
set -e
[ "$rc" -eq 1 ] || fail "an item that cannot be played must exit 1, got $rc: $(tail -n 3 "$work/refused.txt")"
grep -q "could not be played: Cannot connect to the server of http://127.0.0.1:9/x.mp4" "$work/refused.txt" ||
  fail "the failure is not said in words: $(grep -i 'could not\|cannot' "$work/refused.txt")"
[ -f "$work/new/deeper/02-your-item.png" ] || fail "--out was not made"

# The cover the demo serves comes from a new port each run: its cached copy
# goes with the run instead of piling up.
printf 'tap 195 347\nwait 0.8\nshot cover.png\nwait 2\n' >"$work/cover.txt"
for run in 1 2; do
  "$kxdemo" --samples "$samples" --script "$work/cover.txt" --out "$work/cover" >"$work/cover-$run.txt" 2>&1 ||
    fail "the cover run failed: $(tail -n 3 "$work/cover-$run.txt")"
  grep -q 'opened "Cover image"' "$work/cover-$run.txt" || fail "the cover item was not opened"
  python3 - "$source/tests/apps" "$work/cover/cover.png" <<'PY' || fail "run $run showed no cover"
import sys
sys.path.insert(0, sys.argv[1])
import tour_check as t
sys.exit(0 if t.brightness(t.load_png(sys.argv[2]), (0, 60, 390, 250)) > 60 else 1)
PY
  left="$(find "$KX_HOME" -path '*Caches/images*' -type f | wc -l)"
  [ "$left" -eq 0 ] || fail "run $run left $left file(s) in the image cache"
done
echo "demo_cli_test: ok"
