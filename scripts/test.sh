#!/bin/sh
# Sets up everything and runs every test: the warnings-as-errors build, the
# same suite under the address and undefined-behaviour sanitizers, and a
# short run of each fuzz target, then the Debian package: built, installed,
# started and removed again (scripts/test-package.sh).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

./scripts/install-deps.sh
./scripts/start-pcscd.sh

export QT_QPA_PLATFORM=offscreen
# A crashing QtTest would otherwise try to attach gdb and hang.
export QTEST_DISABLE_STACK_DUMP=1

build_and_test() {
  dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DVAKI_WERROR=ON \
    -DVAKI_DATA_DIR="$root/$dir/share/vaki" "$@"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 600
}

echo "== build and tests =="
# The benchmark programs too, so that they keep compiling (only their run.sh
# scripts run them).
build_and_test build -DVAKI_BENCH=ON

echo "== sanitizer build and tests =="
# A finding ends the test program with an exit status, not an abort: QtTest's
# crash handler, which catches the abort, once kept a failing program
# printing "Received signal 6" until ctest's time-out.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build_and_test build-asan -DVAKI_SANITIZE=ON

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzz targets =="
  ./scripts/fuzz.sh 60
fi

echo "== Debian package =="
./scripts/test-package.sh
