#!/usr/bin/env bash
# The two real programs as separate processes on a private Xvfb display, typed into with xdotool:
# the server is started from its setup window, one member connects from hers and one from the
# command line, each says one thing, and all quit. A windowless member (room_watcher) in the room
# sees what went over the wire.
# Usage: e2e-x11.sh RUDUROV_SERVER RUDUROV_CLIENT ROOM_WATCHER. Exit 77: skipped (no Xvfb/xdotool).
set -uo pipefail

SERVER_BIN=$1
CLIENT_BIN=$2
WATCHER_BIN=$3
PASSWORD="open sesame"
STEP_TIMEOUT=20 # seconds for any one thing to show

for tool in Xvfb xdotool timeout; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (apt-get install xvfb xdotool)"
    exit 77
  fi
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/rudurov-e2e.XXXXXX")
PIDS=()
declare -A CHAT MEMBER_PID
# shellcheck disable=SC2317 # run by the trap
cleanup() {
  for pid in "${PIDS[@]}"; do
    kill "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for log in "$WORK"/*.log; do
    [ -s "$log" ] && { echo "--- $(basename "$log")"; cat "$log"; }
  done
  if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null 2>&1; then
    import -display "$DISPLAY" -window root "$PWD/e2e-x11-failure.png" 2>/dev/null &&
      echo "screen at the failure: $PWD/e2e-x11-failure.png"
  fi
  exit 1
}

# Waits until the file holds a line that is exactly $2.
wait_for_line() {
  local deadline=$((SECONDS + STEP_TIMEOUT))
  until grep -qxF -- "$2" "$1" 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && fail "no line \"$2\" in $(basename "$1")"
    sleep 0.1
  done
}

# The one window whose whole title is $1, once it is shown.
window_named() {
  timeout "$STEP_TIMEOUT" xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -1
}

# Waits until no shown window has the title $1.
wait_gone() {
  local deadline=$((SECONDS + STEP_TIMEOUT))
  while xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; do
    [ $SECONDS -ge $deadline ] && fail "window \"$1\" is still shown"
    sleep 0.1
  done
}

# Waits for a process to end by itself and checks that it ended well.
wait_exit() {
  local pid=$1 name=$2 deadline=$((SECONDS + STEP_TIMEOUT))
  while kill -0 "$pid" 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && fail "$name did not end"
    sleep 0.1
  done
  wait "$pid"
  local rc=$?
  [ $rc -eq 0 ] || fail "$name ended with exit code $rc"
}

# Every xdotool step is bounded, so that a window that never comes cannot hold the test.
xdo() {
  timeout "$STEP_TIMEOUT" xdotool "$@" || fail "xdotool $* did not succeed"
}

type_text() {
  xdo type --delay 15 -- "$1"
}

# Clicks at a place inside a window (x y from its top-left corner).
click_in() {
  xdo mousemove --sync --window "$1" "$2" "$3" click 1
}

# A private display: Xvfb picks a free number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
deadline=$((SECONDS + STEP_TIMEOUT))
until [ -s "$WORK/display" ]; do
  [ $SECONDS -ge $deadline ] && fail "Xvfb did not start"
  sleep 0.1
done
DISPLAY=":$(head -1 "$WORK/display")"
export DISPLAY
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

# Sanitized programs: what system libraries for the display keep to the end is not reported,
# on top of any suppressions already given.
HERE=$(cd "$(dirname "$0")" && pwd)
cat "$HERE/x11-lsan.supp" >"$WORK/lsan.supp"
given=$(sed -n 's/.*suppressions=\([^:]*\).*/\1/p' <<<"${LSAN_OPTIONS:-}")
[ -n "$given" ] && [ -f "$given" ] && cat "$given" >>"$WORK/lsan.supp"
export LSAN_OPTIONS="suppressions=$WORK/lsan.supp:print_suppressions=0"

PORT=$("$WATCHER_BIN" --free-port) || fail "no free port"

# The server: nickname and port typed into the setup window, then Enter in the nickname box.
"$SERVER_BIN" >"$WORK/server.log" 2>&1 &
SERVER_PID=$!
PIDS+=("$SERVER_PID")
setup=$(window_named "Rudurov Server Setup\\.")
[ -n "$setup" ] || fail "the server's setup window did not show"
xdo windowfocus --sync "$setup"
xdo key ctrl+a
type_text "Olga"
xdo key Tab # the port box, its text selected
type_text "$PORT"
xdo key shift+Tab Return
console=$(window_named "Rudurov Server : ONLINE")
[ -n "$console" ] || fail "the server's console did not show"
wait_gone "Rudurov Server Setup\\."
xdo windowmove --sync "$console" 0 0

"$WATCHER_BIN" 127.0.0.1 "$PORT" Watcher "$PASSWORD" >"$WORK/watcher.log" 2>&1 &
PIDS+=($!)
wait_for_line "$WORK/watcher.log" "LST Olga,Watcher"

# A member, started one of two ways: "typed" (address, port and nickname typed into the connect
# window, then Enter) or "command-line" (the same given as --server, --port, --nickname, --connect).
start_member() {
  local nickname=$1 how=$2 x=$3 y=$4
  if [ "$how" = typed ]; then
    "$CLIENT_BIN" >"$WORK/client-$nickname.log" 2>&1 &
  else
    "$CLIENT_BIN" --server 127.0.0.1 --port "$PORT" --nickname "$nickname" --connect \
      >"$WORK/client-$nickname.log" 2>&1 &
  fi
  PIDS+=($!)
  MEMBER_PID[$nickname]=$!
  if [ "$how" = typed ]; then
    local setup_window
    setup_window=$(window_named "Rudurov Client setup")
    [ -n "$setup_window" ] || fail "$nickname's connect window did not show"
    xdo windowfocus --sync "$setup_window"
    xdo key ctrl+a
    type_text "127.0.0.1"
    xdo key Tab
    type_text "$PORT"
    xdo key Tab
    type_text "$nickname"
    xdo key Return
  fi
  local chat
  chat=$(window_named "Rudurov Client - connected as : $nickname")
  [ -n "$chat" ] || fail "$nickname's chat window did not show"
  xdo windowmove --sync "$chat" "$x" "$y"
  xdo windowraise "$chat"
  CHAT[$nickname]=$chat
  wait_for_line "$WORK/watcher.log" "ENT $nickname"
}

start_member Ann typed 0 340
start_member Bob command-line 560 340

# Places in a chat window at its first size (below its menu bar): the message box and the
# password box.
MESSAGE_X=100
PASSWORD_X=410
BOX_Y=275

# Each member types the room's password before anybody speaks: it is read for every message.
type_password() {
  local chat=$1
  xdo windowraise "$chat"
  xdo windowfocus --sync "$chat"
  click_in "$chat" $PASSWORD_X $BOX_Y
  xdo key ctrl+a BackSpace
  type_text "$PASSWORD"
}

# A member types a message and presses Enter.
say() {
  local chat=$1 text=$2
  xdo windowraise "$chat"
  xdo windowfocus --sync "$chat"
  click_in "$chat" $MESSAGE_X $BOX_Y
  type_text "$text"
  xdo key Return
}

type_password "${CHAT[Ann]}"
type_password "${CHAT[Bob]}"
say "${CHAT[Ann]}" "Hello Bob, it is Ann."
wait_for_line "$WORK/watcher.log" "MSG Ann: Hello Bob, it is Ann."
say "${CHAT[Bob]}" "Hi Ann! Bob here."
wait_for_line "$WORK/watcher.log" "MSG Bob: Hi Ann! Bob here."

[ -n "${E2E_X11_SCREENSHOT:-}" ] && import -window root "$E2E_X11_SCREENSHOT"

# Quit: File, then Exit (the menu's last entry), in each program. The keys wait until the menu
# has opened as one more window of the program.
quit() {
  local window=$1 pid=$2 before deadline=$((SECONDS + STEP_TIMEOUT))
  before=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)
  xdo windowraise "$window"
  xdo windowfocus --sync "$window"
  click_in "$window" 18 8
  until [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -gt "$before" ]; do
    [ $SECONDS -ge $deadline ] && fail "the File menu did not open"
    sleep 0.1
  done
  xdo key Up Return
}

quit "${CHAT[Ann]}" "${MEMBER_PID[Ann]}"
wait_for_line "$WORK/watcher.log" "LEA Ann"
wait_exit "${MEMBER_PID[Ann]}" "Ann's client"
quit "${CHAT[Bob]}" "${MEMBER_PID[Bob]}"
wait_for_line "$WORK/watcher.log" "LEA Bob"
wait_exit "${MEMBER_PID[Bob]}" "Bob's client"
quit "$console" "$SERVER_PID"
wait_for_line "$WORK/watcher.log" "CLOSED"
wait_exit "$SERVER_PID" "the server"

echo "PASS: server and two members started, joined, spoke once each and quit"
exit 0
