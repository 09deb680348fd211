#!/bin/sh
# Sets up everything and runs every test: the warnings-as-errors build, the
# same suite under the address and undefined-behaviour sanitizers, and a
# short run of each fuzz target, then the Debian package: built, installed,
# started and removed again (scripts/test-package.sh).
#
#   scripts/test.sh            everything (the README's and the CI's command)
#   scripts/test.sh --quick    the unit tests only (ctest label "unit": no
#                              device, no daemon), built in build/
#
# Each phase's duration is printed at the end, also when a phase fails.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

quick=no
case "$*" in
  "") ;;
  --quick) quick=yes ;;
  *)
    echo "usage: $0 [--quick]" >&2
    exit 2
    ;;
esac

export QT_QPA_PLATFORM=offscreen
# A crashing QtTest would otherwise try to attach gdb and hang.
export QTEST_DISABLE_STACK_DUMP=1
# A finding ends the test program with an exit status, not an abort: QtTest's
# crash handler, which catches the abort, once kept a failing program
# printing "Received signal 6" until ctest's time-out. (Only the sanitizer
# build reads them.)
asan_env="ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"

phases=$(mktemp)
started=$(date +%s)
report() {
  status=$?
  echo "== phases (seconds) =="
  cat "$phases"
  printf '%-46s %5d\n' total $(($(date +%s) - started))
  rm -f "$phases"
  exit $status
}
trap report EXIT
trap 'exit 130' INT TERM

record() {
  printf '%-46s %5d\n' "$1" $(($(date +%s) - $2)) >>"$phases"
}

# phase <name> <command>...: runs the command and records how long it took.
phase() {
  name=$1
  shift
  echo "== $name =="
  t0=$(date +%s)
  "$@"
  record "$name" "$t0"
}

# beside <name> <log> <command>...: runs the command in the background, its
# output in <log>, at the lowest priority: most of a ctest run waits on the
# vpcd readers, which its entries take one at a time, and the processors it
# leaves idle build the next tree meanwhile, while the tests keep the
# processors they ask for. Sets $beside_pid.
beside() {
  name=$1
  log=$2
  shift 2
  echo "== $name (in the background, output in $log) =="
  (
    t0=$(date +%s)
    nice -n 19 "$@" >"$log" 2>&1
    record "$name (background)" "$t0"
  ) &
  beside_pid=$!
}

# joined <name> <pid> <log>: waits for a background phase; its log when it failed.
joined() {
  t0=$(date +%s)
  if ! wait "$2"; then
    tail -n 100 "$3"
    echo "test.sh: $1 failed (whole output in $3)" >&2
    exit 1
  fi
  record "waiting for $1" "$t0"
}

configure() {
  dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DVAKI_WERROR=ON \
    -DVAKI_DATA_DIR="$root/$dir/share/vaki" "$@"
}

if [ "$quick" = yes ]; then
  phase "configure build/" configure build
  phase "build the unit tests" cmake --build build -j"$jobs" --target vaki_unit_tests
  phase "unit tests" ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600 -L unit
  exit 0
fi

phase "install-deps" ./scripts/install-deps.sh
phase "start pcscd" ./scripts/start-pcscd.sh

# The benchmark programs too, so that they keep compiling (only their run.sh
# scripts run them); the sanitizer tree leaves them out.
phase "configure build/" configure build -DVAKI_BENCH=ON
phase "configure build-asan/" configure build-asan -DVAKI_SANITIZE=ON
phase "build build/" cmake --build build -j"$jobs"

beside "build build-asan/" build-asan/build.log cmake --build build-asan -j"$jobs"
asan_build=$beside_pid
phase "tests build/" ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600
joined "build build-asan/" "$asan_build" build-asan/build.log

# The fuzz targets and the package's release tree build beside the
# sanitizer suite, likewise.
beside "build fuzz targets and package" build/fuzz-and-package.log \
  sh -c './scripts/fuzz.sh --build-only && ./scripts/package.sh'
extra_build=$beside_pid
# shellcheck disable=SC2086
phase "tests build-asan/" env $asan_env \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 600
joined "build fuzz targets and package" "$extra_build" build/fuzz-and-package.log

phase "fuzz targets" ./scripts/fuzz.sh 60
phase "Debian package" ./scripts/test-package.sh
