#!/usr/bin/env bash
# Fuzzes one decoder for longer than the corpus replay of scripts/test.sh:
#   scripts/fuzz.sh NAME SECONDS     e.g. scripts/fuzz.sh ipc_messages 600
# NAME is a target of fuzz/ (fuzz/NAME.cpp). The build folder build/fuzz (clang, REVURA_FUZZ=ON)
# is configured and the target built first. New interesting inputs collect in
# build/fuzz/corpus/NAME, seeded from the committed corpus and reproducers; a crash leaves its
# input in build/fuzz/artifacts/ to be added to fuzz/reproducers/NAME once fixed. A dictionary
# fuzz/NAME.dict, where there is one, gives the fuzzer the words of that input format.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${REVURA_FUZZ_BUILD_DIR:-$root/build/fuzz}"

if [ $# -ne 2 ] || [ ! -f "$root/fuzz/$1.cpp" ]; then
  echo "usage: $0 NAME SECONDS   (NAME one of: $(cd "$root/fuzz" && ls -- *.cpp | sed 's/\.cpp$//' | tr '\n' ' '))" >&2
  exit 2
fi
name="$1"
seconds="$2"

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DREVURA_FUZZ=ON -DREVURA_BUILD_TESTS=OFF -DREVURA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target "fuzz_$name"

work="$build/corpus/$name"
mkdir -p "$work" "$build/artifacts"
seeds=("$root/fuzz/corpus/$name")
if [ -d "$root/fuzz/reproducers/$name" ]; then
  seeds+=("$root/fuzz/reproducers/$name")
fi
options=()
if [ -f "$root/fuzz/$name.dict" ]; then
  options+=("-dict=$root/fuzz/$name.dict")
fi
exec "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=20 "${options[@]}" \
  -artifact_prefix="$build/artifacts/$name-" "$work" "${seeds[@]}"
