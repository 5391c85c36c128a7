#!/bin/sh
# usage: headless-host-outlives-display-zero.sh [--display-set] <revura-host> <bundle>...
#
# A headless host (DISPLAY unset) on a machine whose display ":0" belongs to someone else: each
# bundle is loaded while an X server of the test's own runs at ":0", and that server is stopped
# while the plug-in is loaded. A plug-in holding a connection to ":0" would take the host down
# with it (Xlib ends the process); ours opens none, offers no editor, and goes on processing
# audio and saving its state.
#
# With --display-set the host names ":0" in DISPLAY, as a host started from a desktop does, and
# never opens an editor: the plug-in's connection to the server is then lost when the server
# stops, and the host must still process audio, save its state and close.
#
# It runs in a namespace of its own where ":0" is the test's (private-display-zero.sh).
set -eu
. "$(dirname "$0")/private-display-zero.sh"

display_set=
if [ "${1:-}" = --display-set ]; then
  display_set=1
  shift
fi
host="$1"
shift

for bundle in "$@"; do
  name="$(basename "$bundle")"
  rm -f "$work/in" "$work/out"
  mkfifo "$work/in" "$work/out"
  start_display_zero "$name"

  if [ -n "$display_set" ]; then
    env DISPLAY=:0 HOME="$work/home" "$host" load "$bundle" --hold <"$work/in" >"$work/out" 2>"$work/host.log" &
  else
    env -u DISPLAY HOME="$work/home" "$host" load "$bundle" --hold <"$work/in" >"$work/out" 2>"$work/host.log" &
  fi
  hostpid=$!
  exec 4>"$work/in" 5<"$work/out"

  holding=
  while read -r line <&5; do
    case "$line" in *'"event":"holding"'*) holding="$line"; break ;; esac
  done
  [ -n "$holding" ] || fail "$name: the host ended before its instance existed"
  if [ -z "$display_set" ]; then
    case "$holding" in *'"editors":[false]'*) ;; *) fail "$name: an editor is offered without a display: $holding" ;; esac
  fi

  # The display goes away under the loaded plug-in.
  stop_display_under_held_host
  [ "$status" = 0 ] || fail "$name: the host ended with status $status after the X server at :0 stopped: $rest"
  case "$rest" in *'"blocks":8'*'"stateBytes":'*) ;; *) fail "$name: no audio or state after the X server stopped: $rest" ;; esac
  case "$rest" in *'"event":"closed"'*) ;; *) fail "$name: the instance did not close: $rest" ;; esac
  echo "ok: $name"
done
