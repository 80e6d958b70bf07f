#!/bin/sh
# Runs one test as a guest on the machine: every per-user folder a program,
# or a library under it (mesa's shader cache, PulseAudio, D-Bus), would
# write in points into one temporary folder. ./kx test makes that folder once
# for the whole run (KX_TEST_RUN_DIR) and removes it; a test started alone
# makes its own and removes it afterwards.
#   test_env.sh PROGRAM [ARGS...]
own=
if [ -z "${KX_TEST_RUN_DIR:-}" ]; then
  KX_TEST_RUN_DIR="$(mktemp -d "${TMPDIR:-/tmp}/kx-test-XXXXXX")" || exit 1
  own=1
fi
run="$KX_TEST_RUN_DIR"
export KX_AUDIO=null
export KX_HOME="$run/app"
export KX_USER_DEFAULTS_PATH="$run/config/defaults"
export XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data" XDG_CACHE_HOME="$run/cache"
export XDG_STATE_HOME="$run/state" XDG_PICTURES_DIR="$run/pictures" XDG_RUNTIME_DIR="$run/runtime"
# mesa falls back to the passwd entry's home, not HOME, when these are unset.
export MESA_SHADER_CACHE_DIR="$run/cache/mesa" MESA_GLSL_CACHE_DIR="$run/cache/mesa"
export PULSE_RUNTIME_PATH="$run/runtime/pulse" PULSE_STATE_PATH="$run/state/pulse"
# No session bus: without one, SDL under an X display autolaunches one and
# keeps its address in ~/.dbus.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$run/runtime/no-bus"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR" || exit 1
if [ -z "$own" ]; then exec "$@"; fi
"$@"
status=$?
rm -rf "$run"
exit $status
