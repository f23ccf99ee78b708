# Sourced by the scripts beside it that run Brimvale.exe under Wine: a loopback network of the
# script's own where the system gives one (the single-instance port is fixed), a Wine prefix of
# its own whose server starts inside that network (Wine makes the sockets in its server), and a
# private Xvfb showing a Wine virtual desktop of 900 by 720, with a notification area at its
# bottom right.

# shellcheck source=../common/window_search.sh
source "$(dirname "${BASH_SOURCE[0]}")/../common/window_search.sh"

# Runs the calling script again in a network of its own where the system gives one (else the
# tests that start the program take the port in turn): isolate_network "$@" at its top.
isolate_network() {
  [[ "${BRIMVALE_WINE_ISOLATED:-}" == 1 ]] && return 0
  export BRIMVALE_WINE_ISOLATED=1
  exec "$(dirname "${BASH_SOURCE[0]}")/../desktop-program/private-network" "$0" "$@"
}

# Waits up to $1 seconds for the command after it to succeed.
eventually() {
  local limit=$1
  shift
  local until=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < until)) || return 1
    sleep 0.2
  done
}

shot() { import -window root "$shots/$1.png"; }

fail() {
  trap - ERR
  echo "$(basename "$0"): $*" >&2
  shot "$(basename "$0")-failure" 2>/dev/null || true
  exit 1
}

# A command that fails outside a test (an `if`, `||` or `until`) ends the run through fail, named
# with its line; inside a command substitution it only ends that subshell, whose caller reports.
on_error() {
  local code=$? line=$1 command=$2
  ((BASH_SUBSHELL == 0)) || exit "$code"
  fail "line $line: \"$command\" failed with $code"
}
set -E
trap 'on_error "$LINENO" "$BASH_COMMAND"' ERR

session_pids=()
stop_session() {
  WINEPREFIX="$scratch/prefix" wineserver -k 2>/dev/null || true
  for pid in "${session_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}

# start_session SOURCE_DIR: the prefix in $scratch/prefix and the display; $scratch and $shots
# are the caller's.
start_session() {
  source "$1/scripts/utf8-locale"
  export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  "$1/scripts/wine-prefix" setup "$WINEPREFIX"
  local display xvfb
  for _ in $(seq 20); do
    display=":$((RANDOM % 400 + 500))"
    # -noreset: a reset when the last client leaves would drop one still being set up.
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb=$!
    # The display answers, and is this Xvfb's: one that found the number taken has ended, and
    # the answer came from another run's server, whose pid the lock file holds.
    if eventually 10 env DISPLAY="$display" xdotool getdisplaygeometry >/dev/null 2>&1 &&
      [[ $(tr -d ' \n' <"/tmp/.X${display#:}-lock" 2>/dev/null) == "$xvfb" ]]; then break; fi
    kill "$xvfb" 2>/dev/null || true
    display=
  done
  [[ -n "$display" ]] || fail "no Xvfb started"
  session_pids+=("$xvfb")
  export DISPLAY=$display
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d brimvale /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v brimvale /d 900x720 /f >/dev/null 2>&1
}

# Ends the prefix's Wine server and waits until it is gone: the next program starts Wine cold.
stop_wine() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}

# Top-level windows of the program: all of them, or those on the screen.
program_windows() { count_windows --name '^Brimvale Companion$'; }
shown_windows() { count_windows --onlyvisible --name '^Brimvale Companion$'; }

# Processes of Brimvale.exe in this prefix.
program_processes() {
  local proc comm count=0
  for proc in /proc/[0-9]*; do
    { read -r comm <"$proc/comm"; } 2>/dev/null || continue
    [[ "$comm" == Brimvale.exe ]] || continue
    { tr '\0' '\n' <"$proc/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && count=$((count + 1))
  done
  echo "$count"
}

# The notification area's icons in screenshot $1: slots of 20 points from the desktop's right
# edge that show the tray picture's orange.
tray_icons() {
  local slot count=0
  for slot in 0 1 2 3 4 5; do
    convert "$shots/$1.png" -crop "20x20+$((880 - 20 * slot))+700" +repage -format %c histogram:info:- |
      grep -qi '#FF8A3D' && count=$((count + 1))
  done
  echo "$count"
}

# The notification area's first icon, where a click on it lands.
tray_x=888
tray_y=710
