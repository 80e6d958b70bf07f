#!/usr/bin/env bash
# What a test run may not change in the user's home folders ($HOME, and the
# passwd entry's, which mesa and D-Bus take): the names in each, and every
# entry under the folders programs keep per-user files in.
#   home_check.sh snapshot FILE [HOME...]   writes the listing
#   home_check.sh compare FILE [HOME...]    fails, naming what changed, when it differs
set -euo pipefail
usage="usage: home_check.sh snapshot|compare FILE [HOME...]"
what="${1:?$usage}" file="${2:?$usage}"
shift 2
homes=("$@")
if [ ${#homes[@]} -eq 0 ]; then
  homes=("$HOME")
  passwd_home="$(getent passwd "$(id -u)" | cut -d: -f6 || true)"
  [ -n "$passwd_home" ] && [ "$passwd_home" != "$HOME" ] && homes+=("$passwd_home")
fi

listing() {
  local home sub
  for home in "${homes[@]}"; do
    [ -d "$home" ] || continue
    find "$home" -mindepth 1 -maxdepth 1 -printf '%p\n'
    for sub in .cache .config .local .dbus .pulse Pictures; do
      if [ -d "$home/$sub" ]; then find "$home/$sub" -mindepth 1 -printf '%p %y %s %T@\n'; fi
    done
  done | LC_ALL=C sort -u
}

case "$what" in
  snapshot) listing >"$file" ;;
  compare)
    changes="$(listing | diff "$file" - || true)"
    [ -z "$changes" ] && exit 0
    echo "home_check: the run changed the home folder (< before, > after):" >&2
    grep '^[<>]' <<<"$changes" | head -n 40 >&2
    exit 1
    ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
