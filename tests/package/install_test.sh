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
echo "package: CMake and pkg-config hosts built and played"
