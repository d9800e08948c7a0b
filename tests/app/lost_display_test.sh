#!/bin/sh
# ZorvApp whose display goes away (the X server killed under it, as when a remote desktop or the
# station's X server dies) ends as a close does: the setups written back, both logs closed,
# exit status 1 as Qt gives it, no fault. Real time: the program runs on a real X server, so it
# is given a few seconds to start and open its card window.
# Usage: lost_display_test.sh ZORVAPP
set -u
app=$1
suppressions="$(cd "$(dirname "$0")" && pwd)/lost_display.lsan"
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is not installed"; exit 77; }
work=$(mktemp -d)
xvfb=""
trap 'if [ -n "$xvfb" ]; then kill -9 "$xvfb" 2>/dev/null; fi; rm -rf "$work"' EXIT
cd "$work" || exit 1

Xvfb -displayfd 3 -screen 0 1024x768x24 3>display 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s display ] && break; sleep 0.1; done
[ -s display ] || { echo "Xvfb did not start"; exit 1; }

# On the X server whatever QT_QPA_PLATFORM says (offscreen would never see it die), and bounded:
# a program that does not end when its display goes is killed and the test fails.
DISPLAY=":$(cat display)" QT_QPA_PLATFORM=xcb ZORV_SILENT=1 ZORV_EMULATE_FRESH=1 \
  LSAN_OPTIONS="suppressions=$suppressions" timeout -s KILL 60 \
  "$app" --emulate 2 --open 1 >output 2>errors &
program=$!
# Up and polling once card 1's window has read its options.
for _ in $(seq 100); do
  grep -q "Quick React Mode" ZORVDLL.Log 2>/dev/null && break
  sleep 0.1
done
sleep 1
kill -9 "$xvfb"
xvfb=""
wait "$program"
status=$?

failed=0
fail() { echo "$1"; failed=1; }
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
grep -q "PROGRAM END" ZorvApp.Log || fail "ZorvApp.Log was not closed"
grep -q "DLL END" ZORVDLL.Log || fail "ZORVDLL.Log was not closed"
for section in CommonArea BITSYNC_0 IRIG_0 BITSYNC_1 IRIG_1; do
  grep -q "^\[$section\]" ZORVCFG.CFG 2>/dev/null || fail "ZORVCFG.CFG lacks [$section]"
done
if grep -q "Sanitizer" errors; then fail "a sanitizer found a fault"; fi
[ "$failed" -eq 0 ] || { echo "--- standard error"; cat errors; }
exit "$failed"
