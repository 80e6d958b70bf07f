#!/bin/sh
# Runs a program that must fail with a leak report holding TEXT.
#   expect_leak_report.sh TEXT PROGRAM ARGS...
text="$1"
shift
out="$("$@" 2>&1)" && { echo "no failure from: $*"; echo "$out"; exit 1; }
echo "$out" | grep -q "detected memory leaks" || { echo "no leak report from: $*"; echo "$out"; exit 1; }
echo "$out" | grep -qF -- "$text" || { echo "the report lacks \"$text\":"; echo "$out"; exit 1; }
echo "reported as expected: $*"
