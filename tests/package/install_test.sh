#!/usr/bin/env bash
# Installs the build into a fresh prefix, then builds a small host against
# it twice (CMake package, pkg-config) and plays a sample headless with each.
#   install_test.sh BUILD_DIR SOURCE_DIR SAMPLE
set -euo pipefail
build="$1" source="$2" sample="$3"
work="$(mktemp -d "${TMPDIR:-/tmp}/kxpackage-XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

cmake -S "$source/tests/package/host" -B "$work/cmake-host" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-host" >/dev/null
"$work/cmake-host/kxhost" "$sample"

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
# shellcheck disable=SC2046
c++ -o "$work/pc-host" "$source/tests/package/host/main.cpp" $(pkg-config --cflags --libs kxplayer)
"$work/pc-host" "$sample"

# The installed demo finds its own images (share/kxdemo/resources): a
# missing one is a logged error.
printf 'tap 195 131\nwait 1.5\nkey space\nkey f\nwait 1\n' >"$work/demo.txt"
env -u DISPLAY -u WAYLAND_DISPLAY -u KX_MAIN_BUNDLE_PATH KX_HOME="$work/home" \
  "$prefix/bin/kxdemo" --samples "$(dirname "$sample")" --script "$work/demo.txt" --out "$work" >"$work/demo.log" 2>&1
if grep -q "no image named" "$work/demo.log"; then
  grep "no image named" "$work/demo.log" >&2
  echo "package: the installed demo misses its images" >&2
  exit 1
fi
echo "package: CMake and pkg-config hosts built and played; the installed demo found its images"
