#!/usr/bin/env bash
# Builds the fuzz targets with Clang (libFuzzer, ASan, UBSan) and runs each
# for a while on its seeds and on what earlier runs found.
#   fuzz/run.sh [SECONDS [TARGET...]]   (default 60 seconds per target, every target)
# A crash, a hang, a leak or a blown memory limit fails the run; the input
# is kept under build/fuzz/artifacts.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/fuzz"
secs="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(media cache_map cookie_jar user_defaults hex_color image_header)

CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]/%/_fuzz}"
"$root/fuzz/seeds.sh" "$build/seeds"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tools/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p "$build/artifacts"
status=0
for t in "${targets[@]}"; do
  case "$t" in
    # Each input is a whole play: allow for slow ones, not for a hang.
    media) opts=(-max_len=65536 -timeout=60 -rss_limit_mb=3072) ;;
    *) opts=(-max_len=4096 -timeout=10) ;;
  esac
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  echo "fuzz: $t for ${secs}s"
  if ! "$build/${t}_fuzz" "${opts[@]}" -max_total_time="$secs" -print_final_stats=1 \
       -artifact_prefix="$build/artifacts/$t-" "$corpus" "$build/seeds/$t" 2> "$build/$t.log"; then
    tail -n 60 "$build/$t.log"
    echo "fuzz: $t FAILED (log: $build/$t.log)"
    status=1
  else
    grep -E "^stat::(number_of_executed_units|new_units_added|peak_rss_mb)" "$build/$t.log" | sed "s/^/fuzz: $t /"
  fi
done
exit $status
