#!/bin/sh
# Benchmark: the "Firma e verifica" window verifying a big attached file
# beside `vakifirma verify` of the same file, in the same run, taking turns
# RUNS times; medians.
#
#   bench/signedfiles/run.sh [SIZE_MIB] [RUNS]   (default 1024 MiB, 3 runs)
#
#   time     the window's time from the opening to its rows  vs  vakifirma
#            verify's elapsed time; target: ratio <= 1.1
#   memory   the window's peak resident memory over the idle window (shown,
#            nothing open); target: <= 64 MB
#   stall    the GUI thread's longest stall while the file is hashed (the
#            worst lateness of a 5 ms timer); target: <= 50 ms
#
# The file is random bytes signed by `openssl cms -sign -nodetach -stream`,
# read once before the runs so that both find it in the page cache. The
# machine may be shared: say so with the figures.
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
size=${1:-1024}
runs=${2:-3}
dir="$root/build-bench-window"
. bench/common/common.sh
require_tools openssl /usr/bin/time
build_release "$dir" OFF vakifirma bench_windowverify
program="$dir/vakifirma/vakifirma"
window="$dir/bench/signedfiles/bench_windowverify"

work=$(mktemp -d "${TMPDIR:-/tmp}/vaki-bench-window.XXXXXX")
trap 'rm -rf "$work"' EXIT
tests/vakifirma/make-signed.sh "$work/certs" > /dev/null
head -c "$((size * 1024 * 1024))" /dev/urandom > "$work/content.bin"
openssl cms -sign -binary -cades -nodetach -stream -in "$work/content.bin" \
  -signer "$work/certs/mario.pem" -inkey "$work/certs/mario.key" -outform DER \
  -out "$work/content.bin.p7m"
rm -f "$work/content.bin"
mkdir -p "$work/user"
cp "$work/certs/trusted/caCertsList" "$work/user/caCertsList"
cat "$work/content.bin.p7m" > /dev/null

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
: > "$work/peer" ; : > "$work/ours"
i=0
while [ "$i" -lt "$runs" ]; do
  /usr/bin/time -f "%e %M" -o "$work/time" "$program" verify --ca-dir "$work/certs/trusted" \
    "$work/content.bin.p7m" > /dev/null
  cat "$work/time" >> "$work/peer"
  QT_QPA_PLATFORM=offscreen "$window" "$work/user" "$work/content.bin.p7m" 2>/dev/null \
    >> "$work/ours"
  i=$((i + 1))
done
peer_s=$(awk '{ print $1 }' "$work/peer" | median)
peer_kb=$(awk '{ print $2 }' "$work/peer" | median)
ours_ms=$(sed 's/.*elapsed_ms=\([0-9]*\).*/\1/' "$work/ours" | median)
over_kb=$(sed 's/.*idle_kb=\([0-9]*\) peak_kb=\([0-9]*\).*/\2 \1/' "$work/ours" |
  awk '{ print $1 - $2 }' | median)
stall=$(sed 's/.*stall_ms=\([0-9]*\).*/\1/' "$work/ours" | median)
rows=$(sed 's/.*rows=\([0-9]*\).*/\1/' "$work/ours" | sort -u | tr '\n' ' ')
echo "file: ${size} MiB attached, $runs runs, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "vakifirma verify: ${peer_s} s, peak ${peer_kb} kB"
echo "window:           $(awk "BEGIN { printf \"%.2f\", $ours_ms / 1000 }") s," \
  "peak over idle ${over_kb} kB, longest GUI stall ${stall} ms, signer rows: $rows"
echo "ratio (window / vakifirma): $(awk "BEGIN { printf \"%.2f\", $ours_ms / 1000 / $peer_s }")" \
  "(target <= 1.1); memory over idle $(awk "BEGIN { printf \"%.1f\", $over_kb / 1024 }") MB" \
  "(target <= 64); stall ${stall} ms (target <= 50)"
