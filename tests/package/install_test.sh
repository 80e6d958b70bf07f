#!/usr/bin/env bash
# The component as a host developer takes it, from the README: the hosts on
# its "Linking from a host application" are built from the README itself
# (readme_snippets.py) in a folder outside the tree, against a copy of the
# install in a prefix of its own, with CMake and with pkg-config; the window
# host says why when there is no display, and the headless host's screenshot
# shows the player's buttons. Then the tree as a subdirectory of a host
# builds without the test frameworks, and the installed demo finds its images.
#   install_test.sh BUILD_DIR SOURCE_DIR SAMPLE
set -euo pipefail
build="$1" source="$2" sample="$3"
work="$(mktemp -d "${TMPDIR:-/tmp}/kxpackage-XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

# Installed in one place, used from another: nothing may lead back to the
# build or the source tree.
cmake --install "$build" --prefix "$work/stage" >/dev/null
prefix="$work/opt/kxplayer"
mkdir -p "$work/opt"
cp -a "$work/stage" "$prefix"
rm -rf "$work/stage"
if grep -rIl -e "$source" -e "$work/stage" "$prefix" >"$work/leaks.txt"; then
  fail "the install names the tree it came from: $(head -n 3 "$work/leaks.txt")"
fi

python3 "$source/tests/package/readme_snippets.py" "$source/README.md" "$work/readme" >/dev/null
for name in CMakeLists.txt main.cpp headless.cpp; do
  [ -f "$work/readme/$name" ] || fail "the README shows no $name for a host"
done
mkdir -p "$work/window" "$work/headless"
cp "$work/readme/CMakeLists.txt" "$work/readme/main.cpp" "$work/window/"
cp "$work/readme/CMakeLists.txt" "$work/headless/"
cp "$work/readme/headless.cpp" "$work/headless/main.cpp"

# A host's own environment: no hint of the tree.
host() { env -u KX_SOURCE_DIR -u KX_RESOURCES_DIR -u KX_MAIN_BUNDLE_PATH -u DISPLAY -u WAYLAND_DISPLAY "$@"; }
for h in window headless; do
  (cd "$work" && host cmake -S "$h" -B "$h-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >"$h.log" 2>&1 &&
    host cmake --build "$h-build" >>"$h.log" 2>&1) || fail "the README's CMake host ($h) does not build: $(tail -n 5 "$work/$h.log")"
done

# Without a display the window host ends at once and says why.
status=0
host SDL_VIDEODRIVER=x11 timeout 30 "$work/window-build/myapp" >"$work/window.out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "the window host without a display ended with $status: $(tail -n 3 "$work/window.out")"
grep -q "^myapp: SDL video: " "$work/window.out" || fail "the window host did not say why: $(tail -n 3 "$work/window.out")"

# The buttons are drawn: the images are found beside the installed library.
shoot() {
  host timeout 60 "$1" "$sample" "$2" >"$2.log" 2>&1 || fail "$1 did not play: $(tail -n 5 "$2.log")"
}
shoot "$work/headless-build/myapp" "$work/cmake-host.png"
python3 "$source/tests/package/buttons_drawn.py" "$work/cmake-host.png" >/dev/null || fail "the CMake host shows no buttons"

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
# shellcheck disable=SC2046
host c++ -o "$work/pc-host" "$work/headless/main.cpp" $(pkg-config --cflags --libs kxplayer) ||
  fail "the README's host does not build with pkg-config"
shoot "$work/pc-host" "$work/pc-host.png"
python3 "$source/tests/package/buttons_drawn.py" "$work/pc-host.png" >/dev/null || fail "the pkg-config host shows no buttons"

# The check sees buttons that are not there: a bundle folder without images.
mkdir -p "$work/no-images"
KX_RESOURCES_DIR="$work/no-images" timeout 60 "$work/pc-host" "$sample" "$work/no-images.png" >/dev/null 2>&1 ||
  fail "the host without images did not play"
if python3 "$source/tests/package/buttons_drawn.py" "$work/no-images.png" >/dev/null 2>&1; then
  fail "the button check passes a screen without images"
fi

# The tree as a host's subdirectory: no GoogleTest, no Google Benchmark, and
# the host's own source is C++20 through the targets.
mkdir -p "$work/sub"
cp "$work/readme/headless.cpp" "$work/sub/main.cpp"
cat >"$work/sub/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(myapp LANGUAGES CXX)
add_subdirectory("$source" kxplayer)
add_executable(myapp main.cpp)
target_link_libraries(myapp PRIVATE kx_player kx_backend)
CMAKE
(cd "$work" && cmake -S sub -B sub-build -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >sub.log 2>&1) || fail "the tree as a subdirectory does not configure: $(tail -n 5 "$work/sub.log")"
cmake --build "$work/sub-build" --target CMakeFiles/myapp.dir/main.cpp.o >>"$work/sub.log" 2>&1 ||
  fail "the host's source does not compile beside the tree: $(grep -m 3 error "$work/sub.log")"

# The installed demo finds its own images (share/kxdemo/resources) and the
# player's: a missing one is a logged error.
printf 'tap 195 131\nwait 1.5\nkey space\nkey f\nwait 1\n' >"$work/demo.txt"
host KX_HOME="$work/home" "$prefix/bin/kxdemo" --samples "$(dirname "$sample")" --script "$work/demo.txt" \
  --out "$work" >"$work/demo.log" 2>&1 || fail "the installed demo failed: $(tail -n 5 "$work/demo.log")"
if grep -q "no image named" "$work/demo.log"; then
  grep "no image named" "$work/demo.log" >&2
  fail "the installed demo misses its images"
fi
echo "package: the README's hosts built (CMake, pkg-config, subdirectory) and show their buttons; the installed demo found its images"
