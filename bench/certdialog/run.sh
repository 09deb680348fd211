#!/bin/sh
# Benchmark: the certificate list as its user waits for it - from the
# trigger of "Mostra Certificati" to the list and every details page filled
# and the dialog painted - on a SoftHSM2 token holding N certificates,
# against OpenSC's pkcs11-tool listing the same token (--list-objects --type
# cert). Each of our runs is a fresh process (nothing decoded before), taking
# turns with pkcs11-tool so that both share the machine's load; figures are
# medians in milliseconds.
#
#   bench/certdialog/run.sh [RUNS]     (default 30 rounds per N)
#
# Ours is timed inside the program, as the user sees it once the main window
# is up and has settled (300 ms after it showed):
#   total      trigger -> list and pages filled and painted;
#   operation  total less the 100 ms for which the dialog, already on
#              screen, waits before it reads the device;
#   cpu        the GUI thread's CPU time over the total.
# pkcs11-tool's operation is its whole process less `pkcs11-tool --version`
# (exec and loading its libraries), as in bench/certs.
# Target: operation ratio (ours / pkcs11-tool) at most 1 for every N.
#
# On a busy machine wall times swing with what else runs; the second table
# compares processor times instead: ours from the moment the dialog's read
# timer fires to the end (the process's user and system time), pkcs11-tool's
# listing less its --version run, medians of the same rounds.
#
# The third table puts ours beside qtlister (built here with it): the same
# list shown by a plain Qt program written the obvious way (standard QLabel
# pages with the same rows, certificates read straight from the module and
# decoded with OpenSSL; no retry box, trust check or settings), timed as
# ours from its own 100 ms read timer to the list filled and painted. It
# tells what any Qt window showing this list costs, beside a command-line
# tool that prints it to a pipe.
#
# The token's module reaches the dialog as "zezodi4voruv.so" through the
# tests' forwarding module (it numbers SoftHSM2's slots from 0 as the token
# has them); pkcs11-tool loads SoftHSM2 itself. Runs on the offscreen
# platform so that no display is needed.
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
runs=${1:-30}
dir="$root/build-bench-dialog"

. bench/common/common.sh
require_tools pkcs11-tool softhsm2-util openssl
module=$(softhsm_module)

build_release "$dir" OFF bench_certdialog qtlister p11shim
bench="$dir/bench/certdialog/bench_certdialog"
lister="$dir/bench/certdialog/qtlister"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tests/cardlib/certs/make-certs.sh "$work/certs"

# The installation the program starts from: the token stored as reader, the
# tests' list of trusted authorities.
export VAKI_BENCH_DATA="$work/data"
mkdir -p "$VAKI_BENCH_DATA"
printf '[Settings]\nreader=Marvok\n' > "$VAKI_BENCH_DATA/vaki.ini"
cp "$work/certs/caCertsList" "$VAKI_BENCH_DATA/caCertsList"
export HOME="$work/home"
mkdir -p "$HOME"
export QT_QPA_PLATFORM=offscreen
export LD_LIBRARY_PATH="$dir/testbed/p11shim/module${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export VAKI_P11SHIM_CONF="$work/p11shim.conf"
printf 'module=%s\n' "$module" > "$VAKI_P11SHIM_CONF"

set -- old new tinit pseudo enc noku auth nocn utf8 lone
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
results="$work/results"
: > "$results"
for n in 1 10 50; do
  make_cert_token "$work/hsm$n" "$n" "$module" "$work/certs" "$@"
  # One pass first: the list must come back whole.
  "$bench" dialog "$n" > /dev/null 2> "$work/first.log" ||
    { cat "$work/first.log" >&2; echo "bench_certdialog failed for N=$n" >&2; exit 1; }
  "$lister" "$module" "$slot" "$n" > /dev/null 2> "$work/first.log" ||
    { cat "$work/first.log" >&2; echo "qtlister failed for N=$n" >&2; exit 1; }

  # Medians: total operation cpu cpu-op | wall: list, version, qtlister |
  # cpu: list, version, qtlister
  echo "$n $("$bench" time "$runs" "$n" \
    "pkcs11-tool --module $module --slot $slot --list-objects --type cert" \
    "!pkcs11-tool --version" "@$lister $module $slot $n")" >> "$results"
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "Wall time (ms) against pkcs11-tool; target: operation ratio at most 1"
printf '%4s | %-26s | %-27s | %s\n' "" "ours (in the program)" "pkcs11-tool" "operation"
printf '%4s | %8s %9s %7s | %8s %8s %9s | %9s\n' \
  N total operation cpu process start operation ratio
awk '{ printf "%4d | %8.2f %9.2f %7.2f | %8.2f %8.2f %9.2f | %9.2f\n",
    $1, $2, $3, $4, $6, $7, $6 - $7, $3 / ($6 - $7) }' "$results"

echo
echo "Processor time of the operation (ms), against pkcs11-tool"
printf '%4s | %10s %12s | %s\n' N ours pkcs11-tool ratio
awk '{ printf "%4d | %10.2f %12.2f | %.2f\n", $1, $5, $9 - $10, $5 / ($9 - $10) }' "$results"

echo
echo "The operation against the same list in a plain Qt program (qtlister), ms"
printf '%4s | %9s %9s %7s | %9s %9s %7s\n' N "ours" qtlister ratio "ours cpu" "qt cpu" ratio
awk '{ printf "%4d | %9.2f %9.2f %7.2f | %9.2f %9.2f %7.2f\n",
    $1, $3, $8, $3 / $8, $5, $11, $5 / $11 }' "$results"
