#!/bin/sh
# Benchmark: signing a big file with vakifirma on a SoftHSM2 token ("Marvok"
# through the tests' PKCS#11 shim), beside the openssl command doing the
# least the same result needs, in the same run on the same file. Each pair
# takes turns RUNS times; the figures are medians of the elapsed time and of
# the peak memory (maximum resident set, /usr/bin/time).
#
#   bench/sign/run.sh [SIZE_MIB] [RUNS]     (default 64 MiB, 3 runs; the
#                                            reference figures use 1024)
#
#   detached      vakifirma sign --detached   vs  openssl dgst -sha256
#                 target: time ratio <= 1.15, our memory <= 32 MB
#   attached      vakifirma sign (DER)        vs  openssl cms -sign -binary
#                 -nodetach -stream -outform DER with the same key in a file
#                 target: ratio <= 0.5 (at least twice as fast), memory <= 32 MB
#   attached-sync the same, the peer's output also put on disk (sync) as ours
#                 is before its rename: what durability costs both
#   add-signer    vakifirma add-signer on the attached file  vs  openssl dgst
#                 -sha256 of the content
#                 target: ratio <= 1.5, memory <= 32 MB
#   verify        vakifirma verify of the attached file  vs  openssl dgst -sha256
#                 of the content
#                 target: ratio <= 1.2
#   pieces        vakifirma verify  vs  openssl cms -verify, on a file whose
#                 640 000-byte content is embedded as one-byte pieces under
#                 indefinite lengths (made by tinypieces)
#                 target: ratio <= 3
#   api-*         the detached, attached and add-signer rows again, the engine
#                 called through its C interface by bench_signapi with the
#                 session already open: the call's own time against the same
#                 peers; same targets
#
# The file is random bytes, read once before the runs so that every command
# finds it in the page cache. The machine may be shared: say so with the
# figures.
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
size=${1:-64}
runs=${2:-3}
dir="$root/build-bench-sign"

for tool in softhsm2-util pkcs11-tool openssl /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "missing: $tool (scripts/install-deps.sh)" >&2; exit 1; }
done

# Release build of the program and of the shim that plays the token's module.
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVAKI_BENCH=ON \
  -DVAKI_DATA_DIR="$dir/share/vaki" > /dev/null
cmake --build "$dir" --target vakifirma p11shim bench_signapi tinypieces -j2 > /dev/null
program="$dir/vakifirma/vakifirma"
[ -x "$program" ] || program=$(find "$dir" -name vakifirma -type f -perm -u+x | head -n 1)
shim_dir=$(dirname "$(find "$dir" -name zezodi4voruv.so | head -n 1)")
signapi="$dir/bench/sign/bench_signapi"
tinypieces="$dir/bench/sign/tinypieces"

work=$(mktemp -d "${TMPDIR:-/tmp}/vaki-bench-sign.XXXXXX")
trap 'rm -rf "$work"' EXIT
tests/vakifirma/make-signed.sh "$work/certs" > /dev/null

# The token: one signing key with its certificate, CKA_ID "firma", and a
# second one ("firma2") for the added signer.
. bench/common/common.sh
pin=24681357
make_signing_token "$work" "$pin" "$work/certs" mario:6669726d61 giulia:6669726d6132
printf '%s\n' "$pin" > "$work/pin"
chmod 600 "$work/pin"

export HOME="$work/home"
mkdir -p -m 700 "$HOME/.vaki"
printf '[Settings]\nreader=Marvok\n' > "$HOME/.vaki/vaki.ini"
export LD_LIBRARY_PATH="$shim_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

# A command that wrote a big file leaves it to the kernel to write back, and
# that writing lands on whichever command comes next (it made the next
# attached signing spend three times the system time here). Each output is
# flushed before the next command is timed.
settle() { # settle FILE...
  sync "$@"
}

input="$work/input.bin"
echo "making $size MiB of random bytes..."
head -c "$((size * 1024 * 1024))" /dev/urandom > "$input"
cat "$input" > /dev/null
settle "$input"

# measure NAME COMMAND...: appends "seconds kilobytes" to $work/NAME.
measure() {
  name=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" > /dev/null 2> "$work/stderr.txt" ||
    { echo "failed: $*" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  cat "$work/time.txt" >> "$work/$name"
}

median() { # median FILE COLUMN
  awk -v c="$2" '{ print $c }' "$1" | sort -n | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# vakifirma with the PIN through descriptor 3 (inherited through time).
ours() { # ours NAME ARGUMENTS...
  name=$1
  shift
  measure "$name" "$program" "$@" --pin-fd 3 3< "$work/pin"
}

# bench_signapi: the time is the one it prints for the call, the memory that
# of the whole process.
api() { # api NAME ARGUMENTS...
  name=$1
  shift
  /usr/bin/time -f '%M' -o "$work/time.txt" "$signapi" "$@" > "$work/seconds.txt" \
    2> "$work/stderr.txt" 3< "$work/pin" ||
    { echo "failed: bench_signapi $*" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  echo "$(cat "$work/seconds.txt") $(cat "$work/time.txt")" >> "$work/$name"
}

# The file of one-byte pieces, signed by the openssl command.
head -c 640000 "$input" > "$work/pieces.bin"
openssl cms -sign -binary -cades -in "$work/pieces.bin" -signer "$work/certs/mario.pem" \
  -inkey "$work/certs/mario.key" -outform DER -out "$work/pieces.p7s"
"$tinypieces" "$work/pieces.p7s" "$work/pieces.bin" "$work/pieces.p7m"
trusted="$work/certs/trusted"

i=0
while [ "$i" -lt "$runs" ]; do
  rm -f "$work/ours.p7s" "$work/ours.p7m"
  ours ours.detached sign --detached --id firma "$input" "$work/ours.p7s"
  measure peer.detached openssl dgst -sha256 "$input"
  ours ours.attached sign --id firma "$input" "$work/ours.p7m"
  settle "$work/ours.p7m"
  rm -f "$work/peer.p7m"
  measure peer.attached openssl cms -sign -binary -nodetach -stream -outform DER -in "$input" \
    -signer "$work/certs/mario.pem" -inkey "$work/certs/mario.key" -out "$work/peer.p7m"
  rm -f "$work/peer.p7m"
  # Our signed file is on disk when the command ends (fsync before the
  # rename); the same for the peer, for a like-for-like figure.
  measure peer.attached-sync sh -c 'openssl cms -sign -binary -nodetach -stream -outform DER \
    -in "$1" -signer "$2" -inkey "$3" -out "$4" && sync "$4"' sh "$input" \
    "$work/certs/mario.pem" "$work/certs/mario.key" "$work/peer.p7m"
  rm -f "$work/peer.p7m"
  cp "$work/ours.p7m" "$work/added.p7m"
  settle "$work/added.p7m"
  ours ours.addsigner add-signer --id firma2 "$work/added.p7m"
  settle "$work/added.p7m"
  measure peer.addsigner openssl dgst -sha256 "$input"
  measure ours.verify "$program" verify --ca-dir "$trusted" "$work/ours.p7m"
  measure peer.verify openssl dgst -sha256 "$input"
  measure ours.pieces "$program" verify --ca-dir "$trusted" "$work/pieces.p7m"
  measure peer.pieces openssl cms -verify -binary -inform DER -in "$work/pieces.p7m" \
    -CAfile "$work/certs/ca.pem" -purpose any -out /dev/null
  rm -f "$work/api.p7s" "$work/api.p7m"
  api ours.api-detached detached firma "$input" "$work/api.p7s"
  api ours.api-attached attached firma "$input" "$work/api.p7m"
  settle "$work/api.p7m"
  api ours.api-addsigner addsigner firma2 "$work/api.p7m"
  settle "$work/api.p7m"
  i=$((i + 1))
done

# What was measured is what it claims to be: the files verify with the peer.
ca="$work/certs/ca.pem"
for f in ours.p7s api.p7s; do
  openssl cms -verify -binary -inform DER -in "$work/$f" -content "$input" -CAfile "$ca" \
    -purpose any -out /dev/null 2> /dev/null || { echo "$f does not verify" >&2; exit 1; }
done
if [ "$size" -le 256 ]; then
  for f in ours.p7m added.p7m api.p7m; do
    openssl cms -verify -binary -inform DER -in "$work/$f" -CAfile "$ca" -purpose any \
      -out /dev/null 2> /dev/null || { echo "$f does not verify" >&2; exit 1; }
  done
fi

echo
echo "$size MiB, medians of $runs runs (elapsed seconds, peak memory in MB)"
printf '%-13s | %8s %8s | %8s %8s | %6s | %s\n' case ours MB peer MB ratio target
for case in detached attached attached-sync addsigner verify pieces api-detached api-attached \
  api-addsigner; do
  ours_t=$(median "$work/ours.${case%-sync}" 1)
  ours_m=$(median "$work/ours.${case%-sync}" 2)
  peer=${case#api-}
  peer_t=$(median "$work/peer.$peer" 1)
  peer_m=$(median "$work/peer.$peer" 2)
  case $peer in
    detached) target="ratio <= 1.15, ours <= 32 MB" ;;
    attached) target="ratio <= 0.50, ours <= 32 MB" ;;
    attached-sync) target="ratio <= 0.50 (peer's output synced too)" ;;
    addsigner) target="ratio <= 1.50, ours <= 32 MB" ;;
    verify) target="ratio <= 1.20" ;;
    pieces) target="ratio <= 3.00" ;;
  esac
  awk -v c="$case" -v ot="$ours_t" -v om="$ours_m" -v pt="$peer_t" -v pm="$peer_m" -v t="$target" \
    'BEGIN { printf "%-13s | %8.2f %8.1f | %8.2f %8.1f | %6.2f | %s\n",
             c, ot, om / 1024, pt, pm / 1024, (pt > 0 ? ot / pt : 0), t }'
done
