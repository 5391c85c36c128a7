#!/bin/sh
# usage: two-modules-outlive-x-server.sh <revura-host> <bundle> <other bundle> <graph>
#
# Both of our plug-in modules in one host started with DISPLAY set, each playing the graph (a
# sine of amplitude 0.25) from its saved state, a host with an X connection and X I/O error
# handling of its own (`revura-host pair`: its process-wide handler says which connection broke,
# its connection's exit handler says "revura-host: its own X connection is lost" and ends it with
# status 3). Each module opens a connection of its own to the display when its instance is made,
# and closes it when it is unloaded. One module is unloaded while the other goes on playing (the
# unloaded module's runtime goes with it, the remaining one's must stay intact), then the X
# server stops: the remaining module's connection breaks first and must be lost without ending
# the host, and then the host's own connection must reach the host's handling (never a handler
# of the unloaded module: a jump into unmapped code; never Xlib's default). Both load orders,
# each with the first and the last module loaded unloaded first.
#
# It runs in a namespace of its own where ":0" is the test's (private-display-zero.sh).
set -eu
. "$(dirname "$0")/private-display-zero.sh"

host="$1"
graph="$4"

# usage: each_processed_plays <what> <lines of the host>
each_processed_plays() {
  processed="$(printf '%s\n' "$2" | grep -c '"event":"processed"' || true)"
  playing="$(printf '%s\n' "$2" | grep -c '"event":"processed".*"peak":0\.2' || true)"
  [ "$processed" -gt 0 ] && [ "$processed" = "$playing" ] \
    || fail "$1: $playing of $processed processed chunks played the graph: $2"
}

# usage: unload_one_then_lose_the_server <first bundle> <second bundle> <first|second>
unload_one_then_lose_the_server() {
  name="$(basename "$1") and $(basename "$2"), $3 unloaded first"
  rm -f "$work/in" "$work/out"
  mkfifo "$work/in" "$work/out"
  start_display_zero "$name"

  env DISPLAY=:0 HOME="$work/home" "$host" pair "$1" "$2" --unload-first "$3" --graph "$graph" --hold <"$work/in" >"$work/out" 2>"$work/host.log" &
  hostpid=$!
  exec 4>"$work/in" 5<"$work/out"

  before=
  holding=
  while read -r line <&5; do
    case "$line" in *'"event":"holding"'*) holding=1; break ;; esac
    before="$before$line
"
  done
  [ -n "$holding" ] || fail "$name: the host ended before holding: $before"
  case "$before" in *'"event":"unloaded"'*'"resident":false'*'"event":"processed"'*) ;;
    *) fail "$name: no module was unloaded for good while the other processed: $before" ;; esac
  each_processed_plays "$name, before the X server stopped" "$before"

  # The display goes away under the module that is left, whose connection breaks first.
  stop_display_under_held_host "revura-host: I/O error on another X connection in the process"
  [ "$status" = 3 ] || fail "$name: the host ended with status $status, not through its own handling (3): $rest"
  grep -q '^revura-host: I/O error on its own X connection$' "$work/host.log" \
    || fail "$name: the host's own I/O error handler was not reached"
  grep -q '^revura-host: its own X connection is lost$' "$work/host.log" \
    || fail "$name: the host's own connection did not reach its exit handler"
  case "$rest" in *'"blocks":8'*) ;; *) fail "$name: the module left processed nothing after the X server stopped: $rest" ;; esac
  each_processed_plays "$name, after the X server stopped" "$rest"
  echo "ok: $name"
}

for leaving in first second; do
  unload_one_then_lose_the_server "$2" "$3" "$leaving"
  unload_one_then_lose_the_server "$3" "$2" "$leaving"
done
