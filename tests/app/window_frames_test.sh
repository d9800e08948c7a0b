#!/bin/sh
# ZorvApp's windows as an operator sees them under a real window manager (openbox on Xvfb): the
# manager frames each window after the program placed it, so only here can a title bar end up
# above the screen or two card windows' frames overlap. With the manager running first, and
# with the manager started after the windows are shown (framed late), checked:
# - the main window's frame, title bar included, lies on the screen, at its top-left corner;
# - each card window's frame lies on the screen, and no two card frames overlap unless the row
#   is wider than the screen (then only a window pushed back against the right edge may);
# - each card window is titled "ZORV Card N EMULATED".
# The frame is openbox's own window that the client is reparented into, read with xwininfo; it
# must be larger than the client (a title bar), else no frame was seen and the test fails.
# Real time: a real X server and window manager, so the program is given a few seconds to open
# its windows and the placement a moment to settle after framing; each wait is bounded (10 s).
# Usage: window_frames_test.sh ZORVAPP
set -u
app=$1
cards=4
screen_width=1024
screen_height=768
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is not installed"; exit 77; }
command -v openbox >/dev/null 2>&1 || { echo "openbox is not installed"; exit 77; }
for tool in xwininfo xprop; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed (x11-utils)"; exit 1; }
done
work=$(mktemp -d)
xvfb=""
wm=""
program=""
stop() { [ -n "$1" ] && kill "$1" 2>/dev/null && wait "$1" 2>/dev/null; }
stop_all() {
  stop "$program"; stop "$wm"; stop "$xvfb"
  program=""; wm=""; xvfb=""
}
trap 'stop_all; rm -rf "$work"' EXIT

start_x() {
  rm -f display
  Xvfb -displayfd 3 -screen 0 "${screen_width}x${screen_height}x24" 3>display 2>/dev/null &
  xvfb=$!
  for _ in $(seq 100); do [ -s display ] && break; sleep 0.1; done
  [ -s display ] || { echo "Xvfb did not start"; exit 1; }
  DISPLAY=":$(cat display)"
  export DISPLAY
}

# With a private configuration: no user's theme or placement rules.
start_wm() {
  mkdir -p config/openbox
  HOME="$PWD" XDG_CONFIG_HOME="$PWD/config" openbox >wm.out 2>&1 &
  wm=$!
  # The manager is running once it has announced itself on the root window.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return
    sleep 0.1
  done
  echo "openbox did not start"
  exit 1
}

start_program() {
  open=""
  for card in $(seq "$cards"); do open="$open --open $card"; done
  # shellcheck disable=SC2086
  ZORV_SILENT=1 ZORV_EMULATE_FRESH=1 "$app" --emulate "$cards" $open >output 2>errors &
  program=$!
}

# One line per framed window of the program: "client title frame_x frame_y frame_w frame_h
# client_x client_y client_w client_h", positions on the screen. A window counts once the
# manager has reparented it into a frame.
frames() {
  xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "\(ZORV Card [^"]*\|ZorvApp  Ver[^"]*\)".*/\1 \2/p' |
    while read -r client title; do
      parent=$(xwininfo -children -id "$client" | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
      [ -n "$parent" ] || continue
      xwininfo -children -id "$parent" | grep -q "Parent window id: .*(the root window)" || continue
      echo "$client" "$(echo "$title" | tr ' ' '_')" \
        "$(geometry "$parent")" "$(geometry "$client")"
    done | sort -k2
}
# "x y width height" of a window on the screen, border included.
geometry() {
  xwininfo -id "$1" | awk '
    /Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4}
    /Width:/ {w = $2} /Height:/ {h = $2} /Border width:/ {b = $3}
    END {print x, y, w + 2 * b, h + 2 * b}'
}

# All windows framed, then the same places on two reads half a second apart: the program moves
# a window once after it was framed. Leaves the places in the file "frames".
settle() {
  previous=""
  for _ in $(seq 20); do
    sleep 0.5
    now=$(frames)
    echo "$now" >frames
    [ "$(grep -c . frames)" -eq $((cards + 1)) ] && [ "$now" = "$previous" ] && return 0
    previous=$now
  done
  return 1
}

failed=0
fail() { echo "$case: $1"; failed=1; }

# What an operator sees, from the file "frames".
check() {
  # Every frame: a title bar and borders around the client, and all of it on the screen.
  while read -r _ title fx fy fw fh cx cy cw ch; do
    name=$(echo "$title" | tr '_' ' ')
    if [ "$fh" -le "$ch" ] || [ "$fy" -ge "$cy" ] || [ "$fw" -lt "$cw" ]; then
      fail "\"$name\": no frame around it (frame ${fw}x$fh+$fx+$fy, window ${cw}x$ch+$cx+$cy)"
    fi
    if [ "$fx" -lt 0 ] || [ "$fy" -lt 0 ] || [ $((fx + fw)) -gt "$screen_width" ] ||
      [ $((fy + fh)) -gt "$screen_height" ]; then
      fail "\"$name\": frame ${fw}x$fh+$fx+$fy is not on the ${screen_width}x$screen_height screen"
    fi
  done <frames

  # The main window at the screen's top-left corner.
  main=$(grep " ZorvApp__Ver" frames)
  if [ -z "$main" ]; then
    fail "no main window"
  else
    # shellcheck disable=SC2086
    set -- $main
    if [ "$3" -gt 10 ] || [ "$4" -gt 10 ]; then
      fail "the main window's frame ${5}x$6+$3+$4 is not at the screen's top-left corner"
    fi
  fi

  # The card windows, by their titles, side by side.
  grep " ZORV_Card_" frames >cards
  for card in $(seq "$cards"); do
    grep -q " ZORV_Card_${card}_EMULATED " cards || fail "no window titled \"ZORV Card $card EMULATED\""
  done
  [ "$(grep -c . cards)" -eq "$cards" ] || fail "$(grep -c . cards) card windows, not $cards"
  # A row wider than the screen has its last windows pushed back against the right edge.
  overlaps=$(awk -v width="$screen_width" '
    { title[NR] = $2; x[NR] = $3; y[NR] = $4; w[NR] = $5; h[NR] = $6; row += $5 }
    END {
      for (i = 1; i <= NR; i++) for (j = i + 1; j <= NR; j++) {
        if (x[i] >= x[j] + w[j] || x[j] >= x[i] + w[i] || y[i] >= y[j] + h[j] || y[j] >= y[i] + h[i])
          continue
        if (row > width && x[j] + w[j] == width) continue
        printf "%s %dx%d+%d+%d and %s %dx%d+%d+%d\n", title[i], w[i], h[i], x[i], y[i],
               title[j], w[j], h[j], x[j], y[j]
      }
    }' cards | tr '_' ' ')
  [ -z "$overlaps" ] || fail "frames overlap: $overlaps"
}

# The program's windows are framed after it placed them: at once when the manager runs, or late
# when the manager starts after the program (as a session may start it last) or is slow.
for case in "manager first" "manager last"; do
  mkdir "$work/$case" && cd "$work/$case" || exit 1
  start_x
  if [ "$case" = "manager first" ]; then
    start_wm
    start_program
  else
    start_program
    # Every window shown, unframed, before the manager comes.
    shown=""
    for _ in $(seq 100); do
      shown=$(xwininfo -root -children | grep -c '"ZORV Card \|"ZorvApp  Ver')
      [ "$shown" -eq $((cards + 1)) ] && break
      sleep 0.1
    done
    [ "$shown" -eq $((cards + 1)) ] || fail "$shown windows shown within 10 s, not $((cards + 1))"
    start_wm
  fi
  if settle; then
    check
  else
    fail "the program's $((cards + 1)) windows were not framed and still within 10 s"
  fi
  if [ "$failed" -ne 0 ]; then
    echo "--- frames (client title frame_x frame_y frame_w frame_h client_x client_y client_w client_h)"
    cat frames
    echo "--- standard error"
    cat errors
    exit 1
  fi
  stop_all
done
exit 0
