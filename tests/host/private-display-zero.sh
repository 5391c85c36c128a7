# Sourced by the host tests that stop an X server under a loaded plug-in (sh; set -eu).
#
# Runs the sourcing script again in a user, mount and network namespace of its own, where the X
# sockets (the abstract one is the network namespace's, the socket folder a private tmpfs) are
# the test's alone, so a real ":0" or another test's server is never touched. Then gives it a
# work folder ($work, removed at the end), fail, start_display_zero and stop_display_zero for an
# Xvfb at ":0", and stop_display_under_held_host.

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

# The socket folder is covered by a tmpfs of our own, never created: one created here would be
# left in the machine's /tmp, owned by the test's user.
[ -d /tmp/.X11-unix ] || skip "/tmp/.X11-unix is missing (no X server has run here)"
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix

work="$(mktemp -d "${TMPDIR:-/tmp}/private-display.XXXXXX")"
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

# usage: start_display_zero <what the server is for, for messages>
start_display_zero() {
  rm -f "$work/ready"
  mkfifo "$work/ready"
  # The server writes its display number once clients can connect.
  Xvfb :0 -nolock -nolisten tcp -displayfd 3 3>"$work/ready" 2>"$work/xvfb.log" &
  xvfb=$!
  read -r number <"$work/ready" || fail "$1: the X server did not start"
  [ "$number" = 0 ] || fail "$1: the X server took display $number"
}

stop_display_zero() {
  kill "$xvfb"
  wait "$xvfb" || true
  xvfb=
}

# Whether the host started in the background ($hostpid) has ended (gone, or a zombie not yet
# waited for).
host_has_ended() {
  state=
  read -r _ _ state _ 2>/dev/null <"/proc/$hostpid/stat" || true
  [ "$state" = Z ] || [ -z "$state" ]
}

# For a host started in the background ($hostpid) that reads descriptor 4 and writes descriptor
# 5 and waits for a line once it holds its plug-ins: stops the display under it, lets it go on,
# and sets rest (what it wrote from then on) and status (its exit status). With an argument, the
# host goes on only once its standard error ("$work/host.log") holds that line (within a minute).
stop_display_under_held_host() {
  stop_display_zero
  if [ $# -gt 0 ]; then
    waited=0
    until grep -qxF "$1" "$work/host.log"; do
      host_has_ended && break
      waited=$((waited + 1))
      [ "$waited" -le 600 ] || fail "${name:-host}: the host did not write \"$1\" within a minute after the X server stopped"
      sleep 0.1
    done
  fi
  # A host that has ended reads nothing: writing to it fails instead of ending this shell.
  trap '' PIPE
  echo go >&4 2>/dev/null || true
  exec 4>&-
  rest="$(cat <&5)"
  exec 5<&-
  status=0
  wait "$hostpid" || status=$?
}
