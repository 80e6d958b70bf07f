#!/usr/bin/env bash
# Runs the demo from a build folder.
set -euo pipefail
echo "KXPlayer has no demo yet: the playback engine and the player view are still being built."
exit 1
