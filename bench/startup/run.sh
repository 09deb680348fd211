#!/bin/sh
# Start-up benchmark: time from launch to the first paint of the main window,
# VaKi Util (with ~/.vaki present and a reader stored) beside a bare
# QMainWindow program built with the same Qt. Runs alternate; prints both
# medians and their ratio (target: VaKi Util / bare <= 1.25). For reference
# it also times the bare window with a one-menu menu bar: the least that any
# window drawing text pays beyond the bare one.
#
#   bench/startup/run.sh [--instructions] [runs]   (default 15 runs each)
#
# --instructions also counts, with valgrind's callgrind, the instructions each
# program runs from its launch to its first paint (one run each; steady
# figures for comparing two versions on a busy machine).
#
# Builds in build-bench (release). Uses Qt's offscreen platform unless
# QT_QPA_PLATFORM says otherwise. Needs pcscd running for the reader check
# (scripts/start-pcscd.sh).
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
instructions=no
if [ "${1:-}" = "--instructions" ]; then
  instructions=yes
  shift
fi
runs=${1:-15}
dir=build-bench

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DVAKI_DATA_DIR="$root/$dir/share/vaki" >/dev/null
cmake --build "$dir" -j"$(nproc 2>/dev/null || echo 2)" \
  --target startup_vaki startup_bare startup_menubar vaki_documents >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A returning user: the per-user folder exists with the token as reader.
mkdir -m 700 "$work/home" "$work/home/.vaki"
cp "$dir/share/vaki/"* "$work/home/.vaki/"
printf '[Settings]\nreader=Marvok\n' > "$work/home/.vaki/vaki.ini"
export HOME="$work/home"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

measure() {
  t0=$(date +%s%N)
  VAKI_BENCH_T0_NS=$t0 "$dir/bench/startup/$1" 2>>"$work/stderr.log"
}

# median <file> <column>
median() {
  awk -v c="$2" '{ print $c }' "$1" | sort -n | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

programs="vaki bare menubar"
# One warm-up run each so that all find the libraries in the page cache.
for p in $programs; do
  measure "startup_$p" >/dev/null
  : > "$work/$p.txt"
done
i=0
while [ "$i" -lt "$runs" ]; do
  for p in $programs; do
    measure "startup_$p" >> "$work/$p.txt"
  done
  i=$((i + 1))
done

vaki=$(median "$work/vaki.txt" 1)
bare=$(median "$work/bare.txt" 1)
menubar=$(median "$work/menubar.txt" 1)
vaki_cpu=$(median "$work/vaki.txt" 2)
bare_cpu=$(median "$work/bare.txt" 2)
menubar_cpu=$(median "$work/menubar.txt" 2)
echo "platform: $QT_QPA_PLATFORM, runs: $runs each, alternating"
echo "VaKi Util   first paint, median: $vaki ms (processor time $vaki_cpu ms)"
echo "bare window first paint, median: $bare ms (processor time $bare_cpu ms)"
echo "reference, bare window with a menu bar: $menubar ms (processor time $menubar_cpu ms)"
awk -v a="$vaki_cpu" -v b="$bare_cpu" -v m="$menubar_cpu" 'BEGIN {
  printf "processor time ratio VaKi Util / bare: %.2f (menu bar window / bare: %.2f)\n", a / b, m / b }'
awk -v a="$vaki" -v b="$bare" 'BEGIN { printf "ratio VaKi Util / bare: %.2f (target <= 1.25)\n", a / b }'
awk -v a="$vaki" -v m="$menubar" 'BEGIN { printf "ratio VaKi Util / menu bar window: %.2f\n", a / m }'

if [ "$instructions" = yes ]; then
  count() {
    VAKI_BENCH_EXIT_AT_PAINT=1 valgrind --tool=callgrind --callgrind-out-file=/dev/null \
      "$dir/bench/startup/$1" 2>&1 >/dev/null | awk '/Collected :/ { print $4 }'
  }
  vaki_ir=$(count startup_vaki)
  bare_ir=$(count startup_bare)
  menubar_ir=$(count startup_menubar)
  echo "VaKi Util   instructions to first paint: $vaki_ir"
  echo "bare window instructions to first paint: $bare_ir"
  echo "reference, bare window with a menu bar:  $menubar_ir"
  awk -v a="$vaki_ir" -v b="$bare_ir" -v m="$menubar_ir" 'BEGIN {
    printf "instruction ratio VaKi Util / bare: %.2f (menu bar window / bare: %.2f)\n", a / b, m / b }'
fi
