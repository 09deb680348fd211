#!/bin/sh
# Builds the libFuzzer targets with clang under the address and undefined
# sanitizers and runs each for the given number of seconds (default 60) on a
# copy of its committed seed corpus. Any crash or sanitizer report fails.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
dir=build-fuzz

# fuzzer-no-link gives the libraries under test the coverage counters that
# guide the fuzzer; without it only the target file itself is instrumented.
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DVAKI_FUZZ=ON -DVAKI_SANITIZE=ON -DBUILD_TESTING=OFF -DVAKI_DATA_DIR="$root/$dir/share/vaki"
cmake --build "$dir" -j"$(nproc 2>/dev/null || echo 2)"

export HOME="$root/$dir/fuzz-home"
mkdir -p "$HOME"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for exe in "$dir"/fuzz/fuzz_*; do
  # AUTOMOC leaves fuzz_<name>_autogen folders beside the programs.
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  name=$(basename "$exe" | sed 's/^fuzz_//')
  work="$dir/corpus-$name"
  rm -rf "$work"
  mkdir -p "$work"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$work/"
  echo "fuzzing $name for ${seconds}s"
  if ! "$exe" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$dir/" "$work" > "$dir/fuzz-$name.log" 2>&1; then
    tail -n 60 "$dir/fuzz-$name.log"
    status=1
  fi
done
exit $status
