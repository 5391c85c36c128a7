#!/usr/bin/env bash
# Installs what the build needs, builds everything the test suite uses in build/release and runs
# the whole suite. Tests that show a window run inside a virtual X display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${REVURA_BUILD_DIR:-$root/build/release}"

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

# Every test's temporary files go into a folder of the suite's own, which must be empty afterwards.
export TMPDIR="$build/test-tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

cd "$build"
if command -v xvfb-run >/dev/null; then
  xvfb-run -a ctest --output-on-failure --parallel 8
else
  ctest --output-on-failure --parallel 8
fi

# xvfb-run keeps its own files in TMPDIR while it runs and removes them when it ends.
if [ -n "$(ls -A "$TMPDIR")" ]; then
  echo "tests left temporary files behind in $TMPDIR:" >&2
  ls -A "$TMPDIR" >&2
  exit 1
fi
