#!/bin/sh
# usage: reaper-reports-leftovers.sh <revura-suite-reaper>
#
# The suite's reaper passes the command's status through, lets processes that end soon after the
# command go, and lists, kills and fails on those that outlive it, even when they left their
# parent (a daemon's double fork).
set -u
reaper="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/reaper-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/err" ] && cat "$work/err" >&2
  exit 1
}

"$reaper" true 2>"$work/err" || fail "a clean command failed"
[ -s "$work/err" ] && fail "a clean command reported leftovers"

status=0
"$reaper" sh -c 'exit 3' 2>"$work/err" || status=$?
[ "$status" = 3 ] || fail "the command's status 3 became $status"

"$reaper" sh -c '(sleep 1; exit 0) & exit 0' 2>"$work/err" || fail "a process ending within the grace failed the run"

for starter in 'sleep 1000 & echo $! >"$1"' '(setsid sleep 1000 & echo $! >"$1") & exit 0'; do
  rm -f "$work/pid"
  status=0
  "$reaper" sh -c "$starter" sh "$work/pid" 2>"$work/err" || status=$?
  [ "$status" = 1 ] || fail "a leftover process ($starter) gave status $status"
  pid="$(cat "$work/pid")"
  grep -q "^  $pid sleep 1000" "$work/err" || fail "the leftover $pid is not listed"
  kill -0 "$pid" 2>/dev/null && { kill "$pid"; fail "the leftover $pid still runs"; }
done
echo ok
