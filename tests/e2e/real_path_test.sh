#!/bin/sh
# The real cards' path end to end: the emulated cards served as a PCI device tree
# (zorv-emulated-pci, over FUSE) and bound over /sys/bus/pci/devices in a mount namespace of
# this test's own, driven by a build WITHOUT the emulator (the no-emulator preset), which can
# reach cards only through the kernel's PCI files: discovery of 9080 and 9056 cards and a DOS-mode
# repair, setup, status, link analysis, IRIG, a bit error test, load, monitor, ZorvApp starting
# on them, and the refusals an engineer must be able to act on. Skipped (77) where root, FUSE,
# mount namespaces or the no-emulator build are missing: never passed silently.
# Usage: real_path_test.sh SERVER NO_EMULATOR_BIN
set -eu
server="$1"
bin="$2"
skip() { echo "real_path_test: skipped: $*" >&2; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root for a mount namespace"
[ -c /dev/fuse ] || skip "no /dev/fuse"
command -v fusermount3 >/dev/null || skip "no fusermount3 (package fuse3)"
[ -x "$server" ] || skip "no $server (built where libfuse3 is found)"
{ [ -x "$bin/zorvctl" ] && [ -e "$bin/libZORVDLL.so" ]; } ||
  skip "no build without the emulator in $bin (cmake --preset no-emulator && cmake --build --preset no-emulator)"
timeout 10 unshare --mount --propagation private true 2>/dev/null || skip "mount namespaces are refused here"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WORK="$work" SERVER="$server" BIN="$bin"
timeout 300 unshare --mount --propagation private sh -eu -c '
fail() { echo "real_path_test: $*" >&2; exit 1; }
cd "$WORK"
mkdir mount station runtime
# A card behind a 9080 bridge locked on SE_INPUT 4, and one behind a 9056 whose bridge is still
# in DOS mode (its EEPROM words), which the library rewrites.
printf "[Bus]\r\nCards=2\r\n[Card0]\r\nSignalSource=3\r\nSignalBitRate=1024000\r\n[Card1]\r\nBridge=9056\r\nEepromA=0xFFFF\r\nEepromB=0x800A\r\nEepromC=0x0004\r\n" > cards.ini
printf "[BITSYNC_0]\r\nModel=KELT_20\r\nInputSource=SE_INPUT 4\r\nInputCode=NRZL\r\nOutputCode=NRZL\r\nLoopBandwidth=0.5\r\nBitRate=1024000\r\n" > station/PASS.ZORV
"$SERVER" --emulate cards.ini mount > server.out 2> server.err &
server=$!
# However this ends: the server holds the mount, and its output would keep the test open.
trap "kill -INT $server 2>/dev/null; wait $server 2>/dev/null" EXIT
for i in $(seq 50); do ls mount/0000:* >/dev/null 2>&1 && break; sleep 0.2; done
ls mount/0000:* >/dev/null 2>&1 || { cat server.err; fail "the served tree did not appear"; }
mount --bind mount /sys/bus/pci/devices
# The machine state folder and a kernel lockdown file of this test only.
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /sys/kernel/security
printf "[none] integrity confidentiality\n" > /sys/kernel/security/lockdown
unset ZORV_EMULATE ZORV_EMULATE_FRESH
export ZORV_HEADLESS=1 ZORV_SILENT=1 XDG_RUNTIME_DIR="$WORK/runtime" QT_QPA_PLATFORM=offscreen
cd station
zorvctl() { timeout 120 "$BIN/zorvctl" "$@"; }

zorvctl pci > pci.out || { cat pci.out; fail "zorvctl pci found no usable card"; }
[ "$(grep -c "  usable" pci.out)" -eq 2 ] || { cat pci.out; fail "zorvctl pci did not find both cards usable"; }
# The DOS-mode card is rewritten at the first load: the library then asks for a reboot.
zorvctl list > first.out 2> first.err || true
grep -q "dos mode" ZORVDLL.Log || { cat first.out first.err; fail "the 9056 card in DOS mode was not found"; }
zorvctl list --json > list.out || { cat list.out; fail "zorvctl list failed after the DOS-mode repair"; }
[ "$(grep -c "\"card\"" list.out)" -eq 2 ] || { cat list.out; fail "zorvctl list did not show two cards"; }
! grep -q EMULATED list.out ZORVDLL.Log || fail "a build without the emulator says EMULATED"
zorvctl load PASS.ZORV > load.out || { cat load.out; fail "zorvctl load failed"; }
zorvctl status --card 1 --json > status.out || { cat status.out; fail "zorvctl status failed"; }
grep -q "\"lock\": *\"LOCK\"" status.out || { cat status.out; fail "card 1 is not locked after the load"; }
grep -q "\"programmed_bit_rate\": *1024000" status.out || { cat status.out; fail "no programmed bit rate"; }
zorvctl irig --card 1 --code B --flywheel on > irig.out || { cat irig.out; fail "zorvctl irig failed"; }
zorvctl ber --card 1 --seconds 2 > ber.out || { cat ber.out; fail "zorvctl ber failed"; }
zorvctl monitor --seconds 2 > monitor.out || { cat monitor.out; fail "zorvctl monitor failed"; }

# ZorvApp on the cards, its first card window open; a picture tells that it ran.
timeout 60 "$BIN/ZorvApp" --open 1 --grab app.png > app.out 2>&1 &
app=$!
for i in $(seq 100); do [ -s app-card1.png ] && break; sleep 0.2; done
kill -INT "$app" 2>/dev/null || true
wait "$app" || { cat app.out; fail "ZorvApp did not end cleanly"; }
[ -s app-card1.png ] || { cat app.out; fail "ZorvApp showed no card window"; }

# The refusals, each one line naming the card and what to do.
printf "none [integrity] confidentiality\n" > /sys/kernel/security/lockdown
echo "lockdown on" > ../mount/zorv-control
zorvctl load PASS.ZORV > lockdown.out 2>&1 && fail "a load under lockdown succeeded"
grep -q "Secure Boot locks it down (integrity)" lockdown.out || { cat lockdown.out; fail "no lockdown line"; }
! grep -q "DOS mode" lockdown.out || { cat lockdown.out; fail "refused writes were taken for a card in DOS mode"; }
printf "none integrity [confidentiality]\n" > /sys/kernel/security/lockdown
zorvctl load PASS.ZORV > confidential.out 2>&1 && fail "a load under lockdown succeeded"
grep -q "Secure Boot locks it down (confidentiality)" confidential.out ||
  { cat confidential.out; fail "no lockdown line for the confidentiality mode"; }
echo "lockdown off" > ../mount/zorv-control
# -o: the lock stays with flock itself, not with the command, so that ending flock frees it.
flock -n -o ../mount/0000:01:08.0/resource1 sleep 30 &
holder=$!
sleep 0.5
zorvctl list > inuse.out 2>&1 || true
kill "$holder" 2>/dev/null || true
grep -q "card 0000:01:08.0: in use by another program: pid $holder (flock)" inuse.out ||
  { cat inuse.out; fail "no in-use line"; }
# A card pulled while a monitor reads it: said at once, and no read waits out its bound.
zorvctl monitor --seconds 20 > removed.out 2>&1 &
monitor=$!
for i in $(seq 150); do grep -q "STATE" removed.out && break; sleep 0.2; done
echo "remove 0000:01:08.0" > ../mount/zorv-control
wait "$monitor" || true
echo "return 0000:01:08.0" > ../mount/zorv-control
grep -q "card 0000:01:08.0: the card vanished from the bus" removed.out ||
  { cat removed.out; fail "a removed card was not said"; }

echo "real_path_test: the emulator-free build drove the served cards through the PCI files"
'
