#!/bin/sh
# zorvctl monitor --time-source as the station's time source, read by a real chronyd: started
# here in a private folder with its own configuration, -x (it never sets the clock), no NTP port
# and no server, only "refclock SHM" on an SHM unit no station daemon uses. The emulated card
# decodes the PC's own local time (the emulator's time-code generator shares the PC's time
# base) counted in whole milliseconds, so its IRIG minus PC time is between -1 ms and 0 (the
# link monitor, also counting PC time in milliseconds, shows 0). chrony must find the IRIG
# source usable, and the samples it took (its refclocks log: the raw offset, IRIG minus PC as
# chrony reads it from the segment) must match the link monitor's IRIG offset within 2 ms on
# average, a millisecond for each clock that counts whole milliseconds, and scatter by no more
# than a millisecond. (With -x chrony corrects the clock only in its own books, so the offsets
# that chronyc shows after the source is selected are what is left after that correction.)
# Real time: chrony polls on the real clock, so the check waits for it, at most 40 s (it is
# usually selected within 15 s).
# Usage: time_source_chrony_test.sh ZORVCTL
set -u
zorvctl=$1
PATH="$PATH:/usr/sbin:/sbin"
command -v chronyd >/dev/null 2>&1 || { echo "SKIP: chronyd is not installed (Debian package chrony)"; exit 77; }
command -v chronyc >/dev/null 2>&1 || { echo "SKIP: chronyc is not installed (Debian package chrony)"; exit 77; }
command -v ipcs >/dev/null 2>&1 || { echo "SKIP: ipcs is not installed (util-linux)"; exit 77; }

# A unit of our own, high above the 0 and 1 that daemons are configured for by default.
unit=$((200 + $$ % 50))
key=$(printf '0x%08x' $((0x4e545030 + unit)))
if ipcs -m | grep -qi "^$key "; then
  echo "SHM unit $unit ($key) is taken by another program; run again"
  exit 1
fi

work=$(mktemp -d)
chmod 700 "$work"
chronyd_pid=""
monitor_pid=""
cleanup() {
  [ -n "$monitor_pid" ] && kill "$monitor_pid" 2>/dev/null && wait "$monitor_pid" 2>/dev/null
  [ -n "$chronyd_pid" ] && kill "$chronyd_pid" 2>/dev/null && wait "$chronyd_pid" 2>/dev/null
  ipcrm -M "$key" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

# The emulated card keeps its programming from the irig command to the monitor, as a powered
# card does: its state file goes to this folder.
unset ZORV_EMULATE_FRESH
export XDG_RUNTIME_DIR="$work"
export ZORV_SILENT=1
"$zorvctl" --emulate 1 irig --card 1 --code B --external --flywheel off >irig.out 2>&1 ||
  { cat irig.out; echo "zorvctl irig failed"; exit 1; }

# chrony's median filter keeps half the samples of each 2 s poll; the segment is read twice a
# second so that none of zorvctl's one-a-second samples is missed.
cat >chrony.conf <<EOF
refclock SHM $unit refid IRIG poll 1 dpoll -1 filter 2 precision 1e-3
port 0
cmdport 0
bindcmdaddress $work/chronyd.sock
pidfile $work/chronyd.pid
logdir $work
log refclocks
EOF
user=$(id -un)
unprivileged=""
[ "$(id -u)" -eq 0 ] || unprivileged="-U"
chronyd -x -d -u "$user" $unprivileged -f "$work/chrony.conf" >chronyd.log 2>&1 &
chronyd_pid=$!
for _ in $(seq 50); do
  [ -S chronyd.sock ] && break
  kill -0 "$chronyd_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -S chronyd.sock ]; then
  cat chronyd.log
  if [ -n "$unprivileged" ]; then
    echo "SKIP: chronyd cannot run here without root (see its log above)"
    exit 77
  fi
  echo "chronyd did not start"
  exit 1
fi

"$zorvctl" --emulate 1 monitor --time-source "1:$unit" --seconds 45 --csv pass.csv \
  >monitor.out 2>&1 &
monitor_pid=$!

sources=""
for _ in $(seq 40); do
  sleep 1
  # Mode, state, name, stratum, poll, reach, last sample age, offset, measured offset, error.
  sources=$(chronyc -c -n -h "$work/chronyd.sock" sources 2>/dev/null | grep ',IRIG,')
  case "$sources" in
    \#,\*,*) break ;;
  esac
  kill -0 "$monitor_pid" 2>/dev/null || break
done
stats=$(chronyc -c -n -h "$work/chronyd.sock" sourcestats 2>/dev/null | grep '^IRIG,')
echo "chronyc sources: $sources"
echo "chronyc sourcestats: $stats"
kill "$monitor_pid" 2>/dev/null
wait "$monitor_pid"
monitor_pid=""

failed=0
fail() { echo "$1"; failed=1; }
case "$sources" in
  \#,\*,*) ;;
  *) fail "chrony did not select the IRIG source" ;;
esac
grep -q "handing the IRIG time to SHM unit $unit" monitor.out || fail "zorvctl handed no time"
# The link monitor's IRIG minus PC time, the mean of the pass record's rows.
irig_offset=$(awk -F, 'NR > 1 && ($12 == "5" || $12 == "2") { sum += $13; n += 1 } END { if (n) printf "%.6f", sum / n }' pass.csv)
[ -n "$irig_offset" ] || fail "the pass record has no IRIG offset"
# Each sample chrony took, as IRIG minus PC: count, mean and standard deviation.
samples=$(awk '$3 == "IRIG" { x = $7 + 0; n++; s += x; q += x * x }
  END { if (n) printf "%d %.6f %.6f", n, s / n, sqrt(q / n - (s / n) ^ 2) }' refclocks.log 2>/dev/null)
[ -n "$samples" ] || fail "chrony logged no IRIG sample"
if [ "$failed" -eq 0 ]; then
  set -- $samples
  echo "IRIG minus PC: link monitor $irig_offset s; chrony's $1 samples: mean $2 s, standard deviation $3 s"
  awk -v m="$irig_offset" -v c="$2" -v sd="$3" 'BEGIN {
    d = c - m; if (d < 0) d = -d
    if (d > 0.002) { print "chrony mean " c " s does not match the link monitor " m " s within 2 ms"; exit 1 }
    if (sd > 0.001) { print "chrony samples scatter by " sd " s, more than 1 ms"; exit 1 }
  }' || failed=1
fi
if [ "$failed" -ne 0 ]; then
  echo "--- monitor"; cat monitor.out
  echo "--- chronyd"; cat chronyd.log
fi
exit "$failed"
