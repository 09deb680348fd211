#!/bin/sh
# Benchmark: what the revocation check costs `vakifirma verify`, on a file
# whose signer's CRL is served over HTTP on loopback (python3's http.server,
# the test authority of tests/netbed/make-revocation-ca.sh), taking turns
# RUNS times; medians.
#
#   bench/revocation/run.sh [RUNS]        (default 15)
#   VAKIFIRMA=path/to/vakifirma bench/revocation/run.sh   (an existing build)
#
#   warm   verify with the CRL in the cache (~/.vaki/crl)  vs  the same with
#          --no-revocation; target: ratio <= 1.05
#   cold   verify with the cache emptied before each run: the requests the
#          server saw per run (target: 1, one per source) and the time added
#          over the warm verify, beside one GET of the same CRL by the curl
#          command (its own time_total, without its process start); target:
#          added <= that round trip, plus reading and checking the CRL
#
# The machine may be shared: say so with the figures.
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
runs=${1:-15}
. bench/common/common.sh
require_tools openssl curl python3
if [ -n "${VAKIFIRMA:-}" ]; then
  program=$VAKIFIRMA
else
  dir="$root/build-bench-revocation"
  build_release "$dir" OFF vakifirma
  program="$dir/vakifirma/vakifirma"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vaki-bench-revocation.XXXXXX")
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
url="http://127.0.0.1:$port/ca.crl"
tests/netbed/make-revocation-ca.sh "$work/ca" "URI:$url" > /dev/null
mkdir -p "$work/www" "$work/home/.vaki"
cp "$work/ca/ca.crl" "$work/www/ca.crl"
cp "$work/ca/ca.pem" "$work/home/.vaki/caCertsList"
python3 -u -m http.server --bind 127.0.0.1 --directory "$work/www" "$port" \
  > "$work/server.log" 2>&1 &
server=$!
i=0
until curl -s -o /dev/null "$url"; do
  i=$((i + 1))
  [ "$i" -lt 200 ] || { echo "the HTTP server did not start" >&2; exit 1; }
  sleep 0.02
done

export HOME="$work/home"
signed="$work/ca/good.p7m"
verify() { "$program" verify --ca-dir "$HOME/.vaki" "$@" "$signed" > /dev/null; }
now_ns() { date +%s%N; }
elapsed_ms() { echo "$1 $2" | awk '{ printf "%.2f\n", ($2 - $1) / 1e6 }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
requests() { grep -c 'GET /ca.crl' "$work/server.log" || true; }

verify # fills the cache
[ -d "$HOME/.vaki/crl" ] || { echo "no CRL cache in $HOME/.vaki/crl" >&2; exit 1; }
"$program" verify --ca-dir "$HOME/.vaki" "$signed" | grep -q "Revoca: non revocato" ||
  { echo "the revocation line is not \"non revocato\"" >&2; exit 1; }
: > "$work/warm"; : > "$work/off"; : > "$work/cold"; : > "$work/asked"; : > "$work/curl"
i=0
while [ "$i" -lt "$runs" ]; do
  t0=$(now_ns); verify; t1=$(now_ns)
  elapsed_ms "$t0" "$t1" >> "$work/warm"
  t0=$(now_ns); verify --no-revocation; t1=$(now_ns)
  elapsed_ms "$t0" "$t1" >> "$work/off"
  rm -rf "$HOME/.vaki/crl"
  before=$(requests)
  t0=$(now_ns); verify; t1=$(now_ns)
  elapsed_ms "$t0" "$t1" >> "$work/cold"
  echo $(($(requests) - before)) >> "$work/asked"
  curl -s -o /dev/null -w '%{time_total}\n' "$url" | awk '{ printf "%.2f\n", $1 * 1000 }' \
    >> "$work/curl"
  i=$((i + 1))
done

warm=$(median < "$work/warm")
off=$(median < "$work/off")
cold=$(median < "$work/cold")
asked=$(sort -n "$work/asked" | tail -1)
trip=$(median < "$work/curl")
echo "vakifirma verify, $runs runs each, medians (ms), CRL over HTTP on loopback:"
echo "  --no-revocation          $off"
echo "  revocation, warm cache   $warm   ratio $(echo "$warm $off" | awk '{ printf "%.3f", $1 / $2 }') (target <= 1.05)"
echo "  revocation, cold cache   $cold   added over warm $(echo "$cold $warm" | awk '{ printf "%.2f", $1 - $2 }')"
echo "  requests per cold run    at most $asked for 1 source (target: 1)"
echo "  curl GET of the CRL      $trip (time_total: one round trip of the source)"
