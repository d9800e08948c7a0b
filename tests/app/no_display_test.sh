#!/bin/sh
# ZorvApp started where there is no display to show it on: one line that says so and how to run
# it, exit status 1, and no abort (Qt's own platform error would end it with 134).
# Usage: no_display_test.sh ZORVAPP
set -u
app=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ZORV_SILENT=1 "$app" --emulate 1 >output 2>errors
status=$?
if [ "$status" -ne 1 ]; then
  echo "exit status $status, not 1"; cat errors; exit 1
fi
if [ "$(wc -l <errors)" -ne 1 ] || ! grep -q "^ZorvApp: no display found" errors; then
  echo "not one line that names the missing display:"; cat errors; exit 1
fi
grep -q "xvfb-run" errors || { echo "the line does not say how to run it"; exit 1; }
exit 0
