#!/usr/bin/env bash
# The demo's headless tour as ./kx demo runs it without a display: it must
# play to the end, and its log, shots and video must show every feature.
#   demo_tour_test.sh BUILD_DIR SOURCE_DIR SAMPLES_DIR
set -euo pipefail
build="$1" source="$2" samples="$3"
work="$(mktemp -d "${TMPDIR:-/tmp}/kxdemo-tour-XXXXXX")"
bus=""
trap 'rm -rf "$work"; [ -z "$bus" ] || kill "$bus"' EXIT
# Settings of its own, so that a stored choice (hardware decoding) of the
# person running the tests does not change the tour.
export KX_HOME="$work/home" KX_USER_DEFAULTS_PATH="$work/defaults" XDG_CONFIG_HOME="$work/config"
# A session bus of its own, on which the player publishes itself.
exec 3< <(exec dbus-daemon --session --nofork --nopidfile --print-address=1 2>/dev/null)
bus=$!
read -r -t 10 DBUS_SESSION_BUS_ADDRESS <&3 || true  # without one the check below says so
export DBUS_SESSION_BUS_ADDRESS
env -u DISPLAY -u WAYLAND_DISPLAY KX_DEMO_OUT="$work/out" KX_SAMPLES="$samples" KX_SOURCE="$source" \
  "$source/tools/demo.sh" "$build"
python3 "$source/tests/apps/tour_check.py" "$work/out" "$work/out/log.txt"
