#!/bin/sh
# Benchmark: the "Firma e verifica" window signing a big file into its
# attached form on a SoftHSM2 token ("Marvok" through the tests' PKCS#11
# shim), beside `vakifirma sign` of the same file on the same token, in the
# same run, taking turns RUNS times; medians.
#
#   bench/signedfiles/sign.sh [SIZE_MIB] [RUNS]   (default 1024 MiB, 3 runs)
#
#   time     the window's time from "Firma..." to its summary (the file
#            signed, the session closed)  vs  vakifirma sign's elapsed time;
#            target: ratio <= 1.1
#   stall    the GUI thread's longest stall meanwhile (the worst lateness of
#            a 5 ms timer); target: <= 50 ms
#
# The file is random bytes, read once before the runs so that both find it
# in the page cache; each output is flushed to disk before the next command.
# The machine may be shared: say so with the figures.
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
size=${1:-1024}
runs=${2:-3}
dir="$root/build-bench-window"
. bench/common/common.sh
require_tools softhsm2-util pkcs11-tool openssl /usr/bin/time
build_release "$dir" OFF vakifirma p11shim bench_windowsign
program="$dir/vakifirma/vakifirma"
window="$dir/bench/signedfiles/bench_windowsign"
shim_dir=$(dirname "$(find "$dir" -name zezodi4voruv.so | head -n 1)")

work=$(mktemp -d "${TMPDIR:-/tmp}/vaki-bench-windowsign.XXXXXX")
trap 'rm -rf "$work"' EXIT
tests/vakifirma/make-signed.sh "$work/certs" > /dev/null
pin=24681357
make_signing_token "$work" "$pin" "$work/certs" mario:01
printf '%s\n' "$pin" > "$work/pin"
chmod 600 "$work/pin"
export HOME="$work/home"
mkdir -p -m 700 "$HOME/.vaki"
printf '[Settings]\nreader=Marvok\n' > "$HOME/.vaki/vaki.ini"
cp "$work/certs/trusted/caCertsList" "$HOME/.vaki/caCertsList"
export LD_LIBRARY_PATH="$shim_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

input="$work/input.bin"
head -c "$((size * 1024 * 1024))" /dev/urandom > "$input"
cat "$input" > /dev/null
sync "$input"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
: > "$work/peer" ; : > "$work/ours"
i=0
while [ "$i" -lt "$runs" ]; do
  rm -f "$input.p7m"
  /usr/bin/time -f "%e" -o "$work/time" "$program" sign --pin-fd 3 "$input" 3< "$work/pin" \
    > /dev/null
  cat "$work/time" >> "$work/peer"
  sync "$input.p7m"
  rm -f "$input.p7m"
  QT_QPA_PLATFORM=offscreen "$window" "$HOME/.vaki" "$input" < "$work/pin" 2>/dev/null \
    >> "$work/ours"
  sync "$input.p7m"
  i=$((i + 1))
done
peer_s=$(median < "$work/peer")
ours_ms=$(sed 's/.*elapsed_ms=\([0-9]*\).*/\1/' "$work/ours" | median)
stall=$(sed 's/.*stall_ms=\([0-9]*\).*/\1/' "$work/ours" | median)
signed=$(sed 's/.*signed=\([0-9]*\).*/\1/' "$work/ours" | sort -u | tr '\n' ' ')
echo "file: ${size} MiB attached, $runs runs, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "vakifirma sign: ${peer_s} s"
echo "window:         $(awk "BEGIN { printf \"%.2f\", $ours_ms / 1000 }") s," \
  "longest GUI stall ${stall} ms, signed: $signed"
echo "ratio (window / vakifirma): $(awk "BEGIN { printf \"%.2f\", $ours_ms / 1000 / $peer_s }")" \
  "(target <= 1.1); stall ${stall} ms (target <= 50)"
