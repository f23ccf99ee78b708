# Sourced by the scripts that click Brimvale.exe under Wine: finding its window and clicking the
# widgets that the program lists each frame in the file $map (BRIMVALE_WIDGET_MAP). The caller
# gives eventually and fail; take_window sets $window, which the clicks use.

# shellcheck source=../common/window_search.sh
source "$(dirname "${BASH_SOURCE[0]}")/../common/window_search.sh"

# Sets window to the program's window where there is one.
take_window() { window=$(first_window --name '^Brimvale Companion$'); }

# "x y w h" of the first widget of kind $1 with label $2 in the last frame.
widget() {
  awk -F'\t' -v kind="$1" -v label="$2" '$1 == kind && $6 == label { print $2, $3, $4, $5; found = 1; exit }
    END { exit !found }' "$map" 2>/dev/null
}
wait_widget() { eventually "${3:-30}" widget "$1" "$2" >/dev/null || fail "no $1 \"$2\" drawn"; }

# Wine draws the frame inside the window's X window: the client area is centred across and
# sits at the bottom.
client_origin() {
  local geometry width height x y
  geometry=$(xdotool getwindowgeometry --shell "$window")
  width=$(sed -n 's/^WIDTH=//p' <<<"$geometry")
  height=$(sed -n 's/^HEIGHT=//p' <<<"$geometry")
  x=$(sed -n 's/^X=//p' <<<"$geometry")
  y=$(sed -n 's/^Y=//p' <<<"$geometry")
  local border=$(((width - 600) / 2))
  echo $((x + border)) $((y + height - 640 - border))
}

# Clicks the middle of widget $1 $2 once it is drawn, waiting up to $3 seconds (30).
click_widget() {
  wait_widget "$1" "$2" "${3:-30}"
  local wx wy ww wh ox oy
  read -r wx wy ww wh < <(widget "$1" "$2")
  read -r ox oy < <(client_origin)
  xdotool mousemove $((ox + wx + ww / 2)) $((oy + wy + wh / 2)) click 1
}
