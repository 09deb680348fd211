#!/bin/sh
# Benchmark: the certificate list's work - open a session on a SoftHSM2 token,
# read its N certificates (ReadAllCerts, trust check included), extract every
# field the details page shows, close - against OpenSC's pkcs11-tool listing
# the same token (--list-objects --type cert). Both run as whole processes on
# the same module and token, taking turns so that they share the machine's
# load (bench_certs time); figures are medians in milliseconds.
#
#   bench/certs/run.sh [RUNS]     (default 40 rounds per N)
#
# Two comparisons per N:
#   process    the whole command, from exec to exit;
#   operation  the same less what each program does before it can start the
#              listing: exec and loading its shared libraries, and for ours
#              the verification library's initialisation and the opening of
#              libcrypto, which the library calls through forwarders
#              (`bench_certs start`, `pkcs11-tool --version`). The
#              application does all that at its
#              own start-up, long before the certificate list opens, so this
#              is what its user waits for. Our program also loads Qt, which
#              pkcs11-tool does not.
# Target: operation ratio (ours / pkcs11-tool) at most 1 for every N.
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
runs=${1:-40}
dir="$root/build-bench"

. bench/common/common.sh
require_tools pkcs11-tool softhsm2-util openssl
module=$(softhsm_module)

build_release "$dir" OFF bench_certs
bench="$dir/bench/certs/bench_certs"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tests/cardlib/certs/make-certs.sh "$work/certs"
# The library logs the trust check of every certificate; keep that log here.
export HOME="$work/home"
mkdir -p "$HOME"

set -- old new tinit pseudo enc noku auth nocn utf8 lone
kinds=$#
printf '%4s | %-29s | %-29s | %s\n' "" "process" "operation" "start-up"
printf '%4s | %8s %12s %6s | %8s %12s %6s | %8s %12s\n' \
  N ours pkcs11-tool ratio ours pkcs11-tool ratio ours pkcs11-tool
for n in 1 10 50; do
  make_cert_token "$work/hsm$n" "$n" "$module" "$work/certs" "$@"
  # One pass first: it must read all N certificates with their fields.
  "$bench" token "$module" "$slot" "$n" "$work/certs" ||
    { echo "bench_certs failed for N=$n" >&2; exit 1; }

  # pkcs11-tool has no option that only exits; an unknown one makes it print
  # its usage and stop before loading any module ("!": exit status 1 is fine).
  medians=$("$bench" time "$runs" \
    "$bench token $module $slot $n $work/certs" \
    "pkcs11-tool --module $module --slot $slot --list-objects --type cert" \
    "$bench start $work/certs" \
    "!pkcs11-tool --version")
  echo "$medians" | awk -v n="$n" '{
      printf "%4d | %8.2f %12.2f %6.2f | %8.2f %12.2f %6.2f | %8.2f %12.2f\n",
        n, $1, $2, $1 / $2, $1 - $3, $2 - $4, ($1 - $3) / ($2 - $4), $3, $4 }'
done

# The extraction alone, in process, over one copy of each kind of test
# certificate (median of 200 rounds).
files=""
for name in "$@"; do files="$files $work/certs/$name.der"; done
# shellcheck disable=SC2086
echo "extraction of every field of $kinds certificates, in process: $("$bench" extract 200 $files)"
