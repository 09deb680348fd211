#!/bin/sh
# Builds the libFuzzer targets with clang under the address and undefined
# sanitizers and runs each for the given number of seconds (default 60) on a
# copy of its committed seed corpus. Any crash or sanitizer report fails.
#
#   scripts/fuzz.sh [seconds]      build, then run
#   scripts/fuzz.sh --build-only   build only (scripts/test.sh builds them
#                                  beside the sanitizer suite)
#
# As many targets run at once as there are processors: each runs on one, for
# its whole time.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
dir=build-fuzz
jobs=$(nproc 2>/dev/null || echo 2)
build_only=no
seconds=60
case "${1:-}" in
  --build-only) build_only=yes ;;
  "") ;;
  *) seconds=$1 ;;
esac

# Each fuzz/fuzz_<name>.cpp is the target fuzz_<name>.
targets=$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')

# fuzzer-no-link gives the libraries under test the coverage counters that
# guide the fuzzer; without it only the target file itself is instrumented.
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DVAKI_FUZZ=ON -DVAKI_SANITIZE=ON -DBUILD_TESTING=OFF -DVAKI_DATA_DIR="$root/$dir/share/vaki"
# Only the targets and what they link: the programs, the demo and the
# documents are not fuzzed.
# shellcheck disable=SC2086
cmake --build "$dir" -j"$jobs" --target $targets
[ "$build_only" = no ] || exit 0

export HOME="$root/$dir/fuzz-home"
mkdir -p "$HOME"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# fuzz_one <name>: one target's run; its log in $dir/fuzz-<name>.log, and
# $dir/fuzz-<name>.failed when it found something.
fuzz_one() {
  name=$1
  work="$dir/corpus-$name"
  rm -rf "$work" "$dir/fuzz-$name.failed"
  mkdir -p "$work"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$work/"
  if ! "$dir/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$dir/$name-" "$work" >"$dir/fuzz-$name.log" 2>&1; then
    touch "$dir/fuzz-$name.failed"
  fi
}

running=""
for target in $targets; do
  name=${target#fuzz_}
  echo "fuzzing $name for ${seconds}s"
  fuzz_one "$name" &
  running="$running $!"
  # shellcheck disable=SC2086
  set -- $running
  if [ $# -ge "$jobs" ]; then
    wait "$1"
    shift
    running="$*"
  fi
done
wait

status=0
for target in $targets; do
  name=${target#fuzz_}
  if [ -e "$dir/fuzz-$name.failed" ]; then
    echo "== $name found something:"
    tail -n 60 "$dir/fuzz-$name.log"
    status=1
  fi
done
exit $status
