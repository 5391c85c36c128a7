#!/usr/bin/env bash
# Installs what the build needs, builds everything the test suite uses in build/release and runs
# the whole suite. Tests that show a window run inside a virtual X display.
#
# Then, unless REVURA_SKIP_SANITIZERS=1, two more passes: everything the suite uses is built with
# AddressSanitizer and UndefinedBehaviorSanitizer in build/asan (the plug-in bundles, revura-host
# and the web view helper too) and the whole suite runs again there, where any finding of any
# process fails the run; then the same with ThreadSanitizer in build/tsan (its block below says
# what it leaves out). Last, when clang is present, the fuzz targets are built in build/fuzz and
# replay their committed corpora and reproducers once (no fuzzing run; scripts/fuzz.sh does that).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${REVURA_BUILD_DIR:-$root/build/release}"
asan="${REVURA_ASAN_BUILD_DIR:-$root/build/asan}"
fuzz="${REVURA_FUZZ_BUILD_DIR:-$root/build/fuzz}"
tsan="${REVURA_TSAN_BUILD_DIR:-$root/build/tsan}"

# Runs the whole suite of a build folder, in a virtual display when there is one. Every test's
# temporary files go into a folder of the suite's own, which must be empty afterwards. A test that
# cannot run here (no Xvfb, no user namespaces) fails rather than skips. ctest runs under the
# suite's reaper (a child subreaper): any process a test started that is still running shortly
# after ctest ends is listed and killed, and fails the run. The virtual display has an X settings
# manager, as desktops do, so JUCE never forks gsettings from an editor (a fork that can hang under
# AddressSanitizer). Further arguments go to ctest.
run_suite() {
  local folder="$1"
  shift
  local status=0
  local reaper="$build/tests/reaper/revura-suite-reaper"
  local settings="$build/tests/display/revura-with-xsettings"
  export TMPDIR="$folder/test-tmp" REVURA_REQUIRE_ALL_TESTS=1
  rm -rf "$TMPDIR"
  mkdir -p "$TMPDIR"
  if command -v xvfb-run >/dev/null; then
    (cd "$folder" && "$reaper" xvfb-run -a "$settings" ctest --output-on-failure --parallel 8 "$@") || status=$?
  else
    (cd "$folder" && "$reaper" ctest --output-on-failure --parallel 8 "$@") || status=$?
  fi
  # xvfb-run keeps its own files in TMPDIR while it runs and removes them when it ends.
  if [ -n "$(ls -A "$TMPDIR")" ]; then
    echo "tests left temporary files behind in $TMPDIR:" >&2
    ls -A "$TMPDIR" >&2
    status=1
  fi
  unset TMPDIR REVURA_REQUIRE_ALL_TESTS
  return "$status"
}

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
run_suite "$build"

if [ "${REVURA_SKIP_SANITIZERS:-0}" != 1 ]; then
  REVURA_BUILD_DIR="$asan" REVURA_CMAKE_ARGS="-DREVURA_SANITIZE=address,undefined -DREVURA_BUILD_BENCHMARKS=OFF" \
    bash "$root/scripts/build.sh"
  # The options reach every process the tests start (revura-host, the web view helper, installers)
  # through the environment. Each sanitizer writes its reports into a folder of its own as well,
  # so a finding in a child process whose exit status no test reads still fails the run. The leak
  # suppressions name system libraries of the web view helper only (which records whole stacks
  # for them, see webview-helper/src/SanitizerDefaults.cpp).
  reports="$asan/sanitizer-reports"
  rm -rf "$reports" && mkdir -p "$reports"
  export ASAN_OPTIONS="detect_leaks=1:strict_init_order=1:log_path=$reports/asan:log_exe_name=1"
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan:log_exe_name=1"
  suite_status=0
  run_suite "$asan" || suite_status=$?
  unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
  if [ -n "$(ls -A "$reports")" ]; then
    echo "sanitizer findings in $reports:" >&2
    cat "$reports"/* >&2
    exit 1
  fi
  [ "$suite_status" = 0 ] || exit "$suite_status"
fi

# ---- ThreadSanitizer pass (build/tsan) -------------------------------------------------------
# Everything is built with ThreadSanitizer and the whole suite runs again; a data race, a lock
# misuse or a thread leak stops the test that shows it. tests/tsan-suppressions.txt names only
# uninstrumented libraries from Debian. Left out: the tests that start the real WebKit page helper
# (WebKitGTK, GTK and GLib run their own threads uninstrumented in that process; our helper runs
# on one thread), the host's resident-memory growth checks (ThreadSanitizer's shadow memory and
# race history grow on their own; the normal pass measures them) and the streaming receive
# allocation count, whose whole blocks from two transmitters at once do not arrive in time on a
# busy machine at this speed (the streaming tests check the same threads here).
if [ "${REVURA_SKIP_SANITIZERS:-0}" != 1 ]; then
  REVURA_BUILD_DIR="$tsan" REVURA_CMAKE_ARGS="-DREVURA_SANITIZE=thread -DREVURA_BUILD_BENCHMARKS=OFF" \
    bash "$root/scripts/build.sh"
  (
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan-suppressions.txt"
    run_suite "$tsan" --exclude-regex '^(WebViewSmokeTest|BundleEditor|EachPlugin/BundleEditorUnderDefaultXErrorHandler)\.|^Bundles/BundleLifecycle\.|^IPCAllocation\.ReceiveBlocks'
  )
fi
# ---- end of the ThreadSanitizer pass ----------------------------------------------------------

if command -v clang++ >/dev/null; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DREVURA_FUZZ=ON -DREVURA_BUILD_TESTS=OFF -DREVURA_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$fuzz" --target revura_fuzzers
  (cd "$fuzz" && ctest --output-on-failure --parallel 8 -L fuzz)
fi
