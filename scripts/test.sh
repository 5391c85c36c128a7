#!/usr/bin/env bash
# Installs what the build needs, builds everything the test suite uses in build/release and runs
# the whole suite. Tests that show a window run inside a virtual X display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${REVURA_BUILD_DIR:-$root/build/release}"

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

cd "$build"
if command -v xvfb-run >/dev/null; then
  xvfb-run -a ctest --output-on-failure --parallel 8
else
  ctest --output-on-failure --parallel 8
fi
