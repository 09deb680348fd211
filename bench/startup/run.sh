#!/bin/sh
# Start-up benchmark: time from launch to the first paint of the main window,
# VaKi Util (with ~/.vaki present and a reader stored) beside a bare
# QMainWindow program built with the same Qt. Runs alternate; prints both
# medians and their ratio (target: VaKi Util / bare <= 1.25).
#
#   bench/startup/run.sh [runs]        (default 15 runs each)
#
# Builds in build-bench (release). Uses Qt's offscreen platform unless
# QT_QPA_PLATFORM says otherwise. Needs pcscd running for the reader check
# (scripts/start-pcscd.sh).
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
runs=${1:-15}
dir=build-bench

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DVAKI_DATA_DIR="$root/$dir/share/vaki" >/dev/null
cmake --build "$dir" -j"$(nproc 2>/dev/null || echo 2)" \
  --target startup_vaki startup_bare vaki_documents >/dev/null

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

median() {
  sort -n "$1" | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# One warm-up run each so that both find the libraries in the page cache.
measure startup_vaki >/dev/null
measure startup_bare >/dev/null
: > "$work/vaki.txt"
: > "$work/bare.txt"
i=0
while [ "$i" -lt "$runs" ]; do
  measure startup_vaki >> "$work/vaki.txt"
  measure startup_bare >> "$work/bare.txt"
  i=$((i + 1))
done

vaki=$(median "$work/vaki.txt")
bare=$(median "$work/bare.txt")
echo "platform: $QT_QPA_PLATFORM, runs: $runs each, alternating"
echo "VaKi Util   first paint, median: $vaki ms"
echo "bare window first paint, median: $bare ms"
awk -v a="$vaki" -v b="$bare" 'BEGIN { printf "ratio VaKi Util / bare: %.2f (target <= 1.25)\n", a / b }'
