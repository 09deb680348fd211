#!/bin/sh
# Start-up benchmark: time from launch to the first paint of the main window.
# VaKi Util starts as a returning user would (~/.vaki present, a reader
# stored), in two rows: the token "Marvok" stored, and the PC/SC reader
# "Virtual PCD 00 00" stored. Its peer is a bare QMainWindow with a one-menu
# menu bar built with the same Qt: any window that shows text pays the font
# configuration, the default font and the menu bar that VaKi Util cannot
# leave out. Target: VaKi Util / menu bar window <= 1.10. The older ratio to a
# bare QMainWindow without the menu bar is printed beside it.
#
#   bench/startup/run.sh [--instructions] [runs]   (default 15 runs each)
#
# Runs alternate between the programs; the figures are medians. The load of
# the machine (/proc/loadavg) is printed before and after: on a busy machine
# compare the processor times, or the instruction counts.
#
# --instructions also counts, with valgrind's callgrind, the instructions each
# program runs from its launch to its first paint (one run each; steady
# figures for comparing two versions on a busy machine).
#
# Builds in build-bench (release). Uses Qt's offscreen platform unless
# QT_QPA_PLATFORM says otherwise. Needs pcscd running with the vpcd readers
# (scripts/start-pcscd.sh); without the reader "Virtual PCD 00 00" the PC/SC
# row is left out, saying so (VaKi Util would ask for another reader).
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
pcsc_reader="Virtual PCD 00 00"

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVAKI_BENCH=ON \
  -DVAKI_DATA_DIR="$root/$dir/share/vaki" >/dev/null
cmake --build "$dir" -j"$(nproc 2>/dev/null || echo 2)" \
  --target startup_vaki startup_bare startup_menubar vaki_documents >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Returning users: the per-user folder exists with a reader stored.
# make_home <row> <reader>
make_home() {
  mkdir -m 700 "$work/home_$1" "$work/home_$1/.vaki"
  cp "$dir/share/vaki/"* "$work/home_$1/.vaki/"
  printf '[Settings]\nreader=%s\n' "$2" > "$work/home_$1/.vaki/vaki.ini"
}
make_home marvok "Marvok"
make_home pcsc "$pcsc_reader"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The executable of each program name, and the home it starts in.
binary() {
  case "$1" in
    vaki_*) echo startup_vaki ;;
    *) echo "startup_$1" ;;
  esac
}
home() {
  case "$1" in
    vaki_pcsc) echo "$work/home_pcsc" ;;
    *) echo "$work/home_marvok" ;;
  esac
}

measure() {
  t0=$(date +%s%N)
  HOME=$(home "$1") VAKI_BENCH_T0_NS=$t0 "$dir/bench/startup/$(binary "$1")" \
    2>>"$work/stderr.log"
}

# median <file> <column>
median() {
  awk -v c="$2" '{ print $c }' "$1" | sort -n | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

programs="vaki_marvok menubar vaki_pcsc bare"
# One warm-up run each so that all find the libraries in the page cache; the
# PC/SC row also learns there whether the reader is present. A run that does
# not paint within the time-out (a question left waiting, say) fails there
# instead of hanging the benchmark; the measured runs go without the
# time-out's own process start.
for p in $programs; do
  if ! HOME=$(home "$p") timeout 30 "$dir/bench/startup/$(binary "$p")" >/dev/null \
    2>>"$work/stderr.log"; then
    if [ "$p" = vaki_pcsc ]; then
      echo "PC/SC row left out: VaKi Util did not reach its first paint with" \
        "\"$pcsc_reader\" stored (is pcscd running with the vpcd readers?" \
        "scripts/start-pcscd.sh)" >&2
      programs="vaki_marvok menubar bare"
      continue
    fi
    echo "$p did not reach its first paint; its messages follow" >&2
    cat "$work/stderr.log" >&2
    exit 1
  fi
done
for p in $programs; do
  : > "$work/$p.txt"
done

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
i=0
while [ "$i" -lt "$runs" ]; do
  for p in $programs; do
    measure "$p" >> "$work/$p.txt"
  done
  i=$((i + 1))
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
echo "platform: $QT_QPA_PLATFORM, runs: $runs each, alternating"

bare=$(median "$work/bare.txt" 1)
bare_cpu=$(median "$work/bare.txt" 2)
menubar=$(median "$work/menubar.txt" 1)
menubar_cpu=$(median "$work/menubar.txt" 2)
echo "bare window with a menu bar first paint, median: $menubar ms (processor time $menubar_cpu ms)"
echo "bare window                 first paint, median: $bare ms (processor time $bare_cpu ms)"

# row <program> <label>
row() {
  [ -s "$work/$1.txt" ] || return 0
  ms=$(median "$work/$1.txt" 1)
  cpu=$(median "$work/$1.txt" 2)
  echo "VaKi Util, $2 stored: first paint, median: $ms ms (processor time $cpu ms)"
  awk -v a="$ms" -v m="$menubar" -v b="$bare" -v ac="$cpu" -v mc="$menubar_cpu" -v bc="$bare_cpu" \
    'BEGIN {
      printf "  ratio to the menu bar window: %.2f (target <= 1.10); to the bare window: %.2f\n",
        a / m, a / b
      printf "  processor time ratio to the menu bar window: %.2f; to the bare window: %.2f\n",
        ac / mc, ac / bc }'
}
row vaki_marvok "reader \"Marvok\""
row vaki_pcsc "reader \"$pcsc_reader\""

if [ "$instructions" = yes ]; then
  count() {
    HOME=$(home "$1") VAKI_BENCH_EXIT_AT_PAINT=1 timeout 300 \
      valgrind --tool=callgrind --callgrind-out-file=/dev/null \
      "$dir/bench/startup/$(binary "$1")" 2>&1 >/dev/null | awk '/Collected :/ { print $4 }'
  }
  menubar_ir=$(count menubar)
  bare_ir=$(count bare)
  echo "bare window with a menu bar instructions to first paint: $menubar_ir"
  echo "bare window                 instructions to first paint: $bare_ir"
  for p in $programs; do
    case "$p" in
      vaki_marvok) label="reader \"Marvok\"" ;;
      vaki_pcsc) label="reader \"$pcsc_reader\"" ;;
      *) continue ;;
    esac
    ir=$(count "$p")
    echo "VaKi Util, $label stored: instructions to first paint: $ir"
    awk -v a="$ir" -v m="$menubar_ir" -v b="$bare_ir" 'BEGIN {
      printf "  instruction ratio to the menu bar window: %.2f; to the bare window: %.2f\n",
        a / m, a / b }'
  done
fi
