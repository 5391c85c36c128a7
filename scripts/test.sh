#!/usr/bin/env bash
# Installs what the build needs, builds everything the test suite uses in build/release and runs
# the whole suite. Tests that show a window run inside a virtual X display.
#
# Then, unless REVURA_SKIP_SANITIZERS=1, a second pass: the suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer in build/asan (no benchmarks) runs again, where any finding fails
# its test. Last, when clang is present, the fuzz targets are built in build/fuzz and replay
# their committed corpora and reproducers once (no fuzzing run; scripts/fuzz.sh does that).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${REVURA_BUILD_DIR:-$root/build/release}"
asan="${REVURA_ASAN_BUILD_DIR:-$root/build/asan}"
fuzz="${REVURA_FUZZ_BUILD_DIR:-$root/build/fuzz}"

# Runs the whole suite of a build folder, in a virtual display when there is one. Every test's
# temporary files go into a folder of the suite's own, which must be empty afterwards.
run_suite() {
  local folder="$1"
  export TMPDIR="$folder/test-tmp"
  rm -rf "$TMPDIR"
  mkdir -p "$TMPDIR"
  if command -v xvfb-run >/dev/null; then
    (cd "$folder" && xvfb-run -a ctest --output-on-failure --parallel 8)
  else
    (cd "$folder" && ctest --output-on-failure --parallel 8)
  fi
  # xvfb-run keeps its own files in TMPDIR while it runs and removes them when it ends.
  if [ -n "$(ls -A "$TMPDIR")" ]; then
    echo "tests left temporary files behind in $TMPDIR:" >&2
    ls -A "$TMPDIR" >&2
    exit 1
  fi
  unset TMPDIR
}

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
run_suite "$build"

if [ "${REVURA_SKIP_SANITIZERS:-0}" != 1 ]; then
  REVURA_BUILD_DIR="$asan" REVURA_CMAKE_ARGS="-DREVURA_SANITIZE=address,undefined -DREVURA_BUILD_BENCHMARKS=OFF" \
    bash "$root/scripts/build.sh"
  ASAN_OPTIONS="detect_leaks=1:strict_init_order=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    run_suite "$asan"
fi

if command -v clang++ >/dev/null; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DREVURA_FUZZ=ON -DREVURA_BUILD_TESTS=OFF -DREVURA_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$fuzz" --target revura_fuzzers
  (cd "$fuzz" && ctest --output-on-failure --parallel 8 -L fuzz)
fi
