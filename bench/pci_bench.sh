#!/bin/sh
# The protocol benchmarks through the library's Linux backend: the emulated cards served as a
# PCI device tree (zorv-emulated-pci, over FUSE) bound over /sys/bus/pci/devices in a mount
# namespace of this script's own, each benchmark on a card of the configuration it times. Every
# register access then costs a system call and a round trip to the server, against the
# protocol's 2 ms pause; the figures are ratios to the protocol floor, as in-process.
# Usage (as root): bench/pci_bench.sh SERVER RELEASE_BIN
#   e.g. bench/pci_bench.sh build/default/bin/zorv-emulated-pci build/release/bin
set -eu
[ "$(id -u)" -eq 0 ] || { echo "pci_bench: needs root for a mount namespace" >&2; exit 77; }
export SERVER="$1" BIN="$2" WORK
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# The polling benchmark's module reports lock in its status register (that configuration).
printf "[Bus]\r\nCards=1\r\n" > "$WORK/setup.ini"
printf "[Bus]\r\nCards=1\r\n[Card0]\r\nConfiguration=0x00,0x00,0x4E,0x07,0x07,0x0D\r\n" > "$WORK/polling.ini"
timeout 900 unshare --mount --propagation private sh -eu -c '
cd "$WORK"
serve() {
  mkdir -p "mount-$1"
  "$SERVER" --emulate "$1.ini" "mount-$1" > "server-$1.out" 2>&1 &
  server=$!
  trap "kill -INT $server 2>/dev/null; wait $server 2>/dev/null" EXIT
  for i in $(seq 50); do ls "mount-$1"/0000:* >/dev/null 2>&1 && break; sleep 0.2; done
  mount --bind "mount-$1" /sys/bus/pci/devices
}
unserve() {
  umount /sys/bus/pci/devices
  kill -INT $server; wait $server || true
  trap - EXIT
}
mount -t tmpfs tmpfs /run
export ZORV_BENCH_CARDS=pci ZORV_HEADLESS=1 ZORV_SILENT=1 XDG_RUNTIME_DIR="$WORK"
serve setup
"$BIN/bitsync_setup_bench"
unserve
serve polling
"$BIN/zorvdll_polling_bench"
unserve
'
