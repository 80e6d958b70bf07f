#!/usr/bin/env bash
# ./kx setup as a user without root on a system where nothing is installed:
# without sudo it names the packages to install (or ask for) and fails;
# with sudo it asks sudo.
#   without_root_test.sh SOURCE_DIR
set -euo pipefail
source="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/kx-without-root-XXXXXX")"
trap 'rm -rf "$work"' EXIT
bin="$work/bin"
mkdir -p "$bin"
for tool in bash env dirname grep; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
printf '#!/bin/sh\n[ "$1" = -u ] && echo 1000 || echo user\n' >"$bin/id"
printf '#!/bin/sh\nexit 1\n' >"$bin/dpkg-query"
chmod +x "$bin/id" "$bin/dpkg-query"

status=0
PATH="$bin" "$source/kx" setup >"$work/out" 2>&1 || status=$?
[ "$status" -eq 1 ] || { echo "without sudo: status $status"; cat "$work/out"; exit 1; }
grep -q "there is no sudo here" "$work/out" || { echo "without sudo: no word of it"; cat "$work/out"; exit 1; }
grep -q "apt-get install --no-install-recommends build-essential cmake ninja-build" "$work/out" ||
  { echo "without sudo: the packages are not named"; cat "$work/out"; exit 1; }

printf '#!/bin/sh\necho "$@" >>"%s/asked"\n' "$work" >"$bin/sudo"
chmod +x "$bin/sudo"
PATH="$bin" "$source/kx" setup >"$work/out" 2>&1 || { echo "with sudo: failed"; cat "$work/out"; exit 1; }
grep -q "^apt-get install -y -qq --no-install-recommends build-essential" "$work/asked" ||
  { echo "with sudo: sudo was not asked to install"; cat "$work/asked"; exit 1; }
echo "without_root_test: ok"
