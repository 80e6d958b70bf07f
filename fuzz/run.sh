#!/usr/bin/env bash
# Builds the fuzz targets with Clang and runs each for a while.
#   fuzz/run.sh [SECONDS]     (default 60 per target)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/fuzz"
secs="${1:-60}"
CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja >/dev/null
ninja -C "$build"

# Seeds: a few well-formed maps.
corpus="$build/corpus/cache_map"
mkdir -p "$corpus"
"$build/cache_map_fuzz" -runs=0 "$corpus" >/dev/null 2>&1 || true
python3 - "$corpus" <<'PY'
import struct, sys, zlib, os
def cmap(total, url, ranges):
    b = b"KXCM" + struct.pack("<Iq", 1, total) + struct.pack("<I", len(url)) + url
    b += struct.pack("<I", len(ranges)) + b"".join(struct.pack("<qq", s, e) for s, e in ranges)
    return b + struct.pack("<I", zlib.crc32(b))
seeds = [cmap(1000, b"http://h/a.mp4", [(0, 100), (200, 1000)]), cmap(-1, b"", []),
         cmap(1 << 40, b"file:/x", [(i * 10, i * 10 + 5) for i in range(50)])]
for i, s in enumerate(seeds):
    open(os.path.join(sys.argv[1], "seed%d" % i), "wb").write(s)
PY
"$build/cache_map_fuzz" -max_total_time="$secs" -max_len=4096 "$corpus"
