#!/usr/bin/env bash
# The home-folder check of ./kx test on a home of its own: it passes an
# untouched home and names each kind of change it must see.
#   home_check_test.sh SOURCE_DIR
set -euo pipefail
check="$1/tools/home_check.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/kx-home-check-XXXXXX")"
trap 'rm -rf "$work"' EXIT
failed=0
# change | what it does to the home | whether the check must see it
while IFS='|' read -r name change expected; do
  home="$work/$name"
  mkdir -p "$home/.cache/mesa_shader_cache" "$home/.config/pulse" "$home/src"
  echo old >"$home/.config/pulse/cookie"
  touch -d '2020-01-01' "$home/.config/pulse/cookie"
  "$check" snapshot "$work/$name.list" "$home"
  (cd "$home" && eval "$change")
  status=0
  "$check" compare "$work/$name.list" "$home" 2>"$work/$name.err" || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "home_check_test: $name: status $status, wanted $expected" >&2
    cat "$work/$name.err" >&2
    failed=1
  fi
done <<'CASES'
untouched|true|0
new cache file|touch .cache/mesa_shader_cache/index|1
rewritten file|echo new >.config/pulse/cookie|1
new folder in home|mkdir .dbus|1
new file in home|touch .pulse-cookie|1
removed folder|rm -r .cache/mesa_shader_cache|1
own work elsewhere|touch src/notes.txt|0
CASES
exit "$failed"
