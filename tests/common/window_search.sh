# Window searches that hold while windows come and go, for every window test: the scripts source
# this file, the C++ harness runs its functions through bash. xdotool's search walks the window
# tree and ends with an X error (BadWindow, status 1) when a window goes away under it; such a
# search is made again.

# The ids of the windows that `xdotool search ARGS...` finds, one a line. Status 1 where it finds
# none, 2 where every search in 5 s ended with an error.
find_windows() {
  local out
  for _ in {1..25}; do
    if out=$(xdotool search "$@" 2>&1); then
      printf '%s\n' "$out"
      return 0
    fi
    # Nothing found: status 1 and nothing said.
    [[ -n "$out" ]] || return 1
    sleep 0.2
  done
  echo "xdotool search $*: $out" >&2
  return 2
}

# The first window that find_windows finds.
first_window() {
  local ids
  ids=$(find_windows "$@") || return
  echo "${ids%%$'\n'*}"
}

# How many windows find_windows finds; fails where it fails with 2.
count_windows() {
  local ids code=0
  ids=$(find_windows "$@") || code=$?
  ((code <= 1)) || return "$code"
  if [[ -z "$ids" ]]; then
    echo 0
  else
    wc -l <<<"$ids"
  fi
}

# Whether a window's name matches the extended regular expression $1.
has_window() { find_windows --name "$1" >/dev/null; }
