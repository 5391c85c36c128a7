#!/usr/bin/env bash
# Configures build/release (Ninja, RelWithDebInfo, no LTO) and builds the given targets, or
# everything when none are named. REVURA_BUILD_DIR picks another build folder; REVURA_CMAKE_ARGS
# adds configuration options (the sanitizer pass of scripts/test.sh uses both).
#   scripts/build.sh RevuraDedivu_VST3 RevuraDedivuListener_VST3 revura-host
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${REVURA_BUILD_DIR:-$root/build/release}"

# Let ccache share compiled objects between checkouts in different folders (CI builds a fresh clone).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

# shellcheck disable=SC2086 # the extra options are words on purpose
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${REVURA_CMAKE_ARGS:-} >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$build" --target "$@"
else
  cmake --build "$build"
fi
