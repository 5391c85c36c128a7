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
# It runs itself again in a user, mount and network namespace of its own, where the X sockets
# (the abstract one is the network namespace's, the socket folder a private tmpfs) are the
# test's alone, so a real ":0" or another test's server is never touched.
set -eu

# Exit status 77: skipped (ctest's SKIP_RETURN_CODE), with the reason on standard output. With
# REVURA_REQUIRE_ALL_TESTS=1 (scripts/test.sh sets it) a test that cannot run fails instead.
skip() {
  if [ "${REVURA_REQUIRE_ALL_TESTS:-}" = 1 ]; then
    echo "FAIL: cannot run: $*" >&2
    exit 1
  fi
  echo "skipped: $*"
  exit 77
}

if [ "${REVURA_PRIVATE_DISPLAY_NAMESPACE:-}" != 1 ]; then
  command -v Xvfb >/dev/null || skip "Xvfb is not installed"
  unshare --map-root-user --mount --net true 2>/dev/null \
    || skip "no user, mount and network namespaces for a display :0 of the test's own"
  REVURA_PRIVATE_DISPLAY_NAMESPACE=1 exec unshare --map-root-user --mount --net sh "$0" "$@"
fi

display_set=
if [ "${1:-}" = --display-set ]; then
  display_set=1
  shift
fi
host="$1"
shift

# The socket folder is covered by a tmpfs of our own, never created: one created here would be
# left in the machine's /tmp, owned by the test's user.
[ -d /tmp/.X11-unix ] || skip "/tmp/.X11-unix is missing (no X server has run here)"
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix

work="$(mktemp -d "${TMPDIR:-/tmp}/headless-host.XXXXXX")"
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.log; do
    [ -f "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }
  done
  exit 1
}

for bundle in "$@"; do
  name="$(basename "$bundle")"
  rm -f "$work/ready" "$work/in" "$work/out"
  mkfifo "$work/ready" "$work/in" "$work/out"

  # The server writes its display number once clients can connect.
  Xvfb :0 -nolock -nolisten tcp -displayfd 3 3>"$work/ready" 2>"$work/xvfb.log" &
  xvfb=$!
  read -r number <"$work/ready" || fail "$name: the X server did not start"
  [ "$number" = 0 ] || fail "$name: the X server took display $number"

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
  kill "$xvfb"
  wait "$xvfb" || true
  xvfb=

  echo go >&4
  exec 4>&-
  rest="$(cat <&5)"
  exec 5<&-
  status=0
  wait "$hostpid" || status=$?
  [ "$status" = 0 ] || fail "$name: the host ended with status $status after the X server at :0 stopped: $rest"
  case "$rest" in *'"blocks":8'*'"stateBytes":'*) ;; *) fail "$name: no audio or state after the X server stopped: $rest" ;; esac
  case "$rest" in *'"event":"closed"'*) ;; *) fail "$name: the instance did not close: $rest" ;; esac
  echo "ok: $name"
done
