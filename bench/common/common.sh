# Shell helpers of the certificate benchmarks: source this file.

# Exits unless every tool named is installed.
require_tools() {
  for tool in "$@"; do
    command -v "$tool" > /dev/null ||
      { echo "missing: $tool (scripts/install-deps.sh)" >&2; exit 1; }
  done
}

# build_release FOLDER TESTING TARGET...
# Configures FOLDER as a Release tree with the benchmarks (BUILD_TESTING=TESTING,
# the data folder inside it) and builds the targets there, quietly.
build_release() {
  br_folder=$1
  br_testing=$2
  shift 2
  cmake -S . -B "$br_folder" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING="$br_testing" \
    -DVAKI_BENCH=ON -DVAKI_DATA_DIR="$br_folder/share/vaki" > /dev/null
  cmake --build "$br_folder" --target "$@" -j2 > /dev/null 2>&1
}

# Prints the path of SoftHSM2's PKCS#11 module; exits when there is none.
softhsm_module() {
  for candidate in /usr/lib/softhsm/libsofthsm2.so \
    /usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so \
    /usr/lib/aarch64-linux-gnu/softhsm/libsofthsm2.so /usr/local/lib/softhsm/libsofthsm2.so; do
    [ -f "$candidate" ] && { echo "$candidate"; return 0; }
  done
  echo "missing: SoftHSM2 module" >&2
  exit 1
}

# make_cert_token FOLDER COUNT MODULE CERTS KIND...
# A SoftHSM2 token of its own in FOLDER holding COUNT certificates, taken in
# turn from CERTS/KIND.der. Exports SOFTHSM2_CONF for it and sets `slot` to
# its slot (a plain call, not in $(...), so that both reach the caller).
make_cert_token() {
  mct_folder=$1
  mct_count=$2
  mct_module=$3
  mct_certs=$4
  shift 4
  mkdir -p "$mct_folder/tokens"
  SOFTHSM2_CONF="$mct_folder/softhsm2.conf"
  export SOFTHSM2_CONF
  printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' \
    "$mct_folder/tokens" > "$SOFTHSM2_CONF"
  slot=$(softhsm2-util --init-token --free --label "bench$mct_count" --so-pin 10293847 \
    --pin 56473829 | sed -n 's/.*reassigned to slot \([0-9]*\).*/\1/p')
  mct_i=1
  while [ "$mct_i" -le "$mct_count" ]; do
    mct_kind=$(( (mct_i - 1) % $# + 1 ))
    mct_name=$(eval "echo \${$mct_kind}")
    pkcs11-tool --module "$mct_module" --slot "$slot" --write-object "$mct_certs/$mct_name.der" \
      --type cert --id "$(printf '%04x' "$mct_i")" --label "$mct_name-$mct_i" > /dev/null 2>&1
    mct_i=$((mct_i + 1))
  done
}

# make_signing_token FOLDER PIN CERTS NAME:ID...
# The token "Marvok" in a SoftHSM2 store of its own in FOLDER, user PIN PIN,
# holding for each NAME:ID the certificate CERTS/NAME.der and its signing key
# CERTS/NAME.key under the CKA_ID ID (hex). Exports SOFTHSM2_CONF for it.
make_signing_token() {
  mst_folder=$1
  mst_pin=$2
  mst_certs=$3
  shift 3
  mst_module=$(softhsm_module)
  SOFTHSM2_CONF="$mst_folder/softhsm2.conf"
  export SOFTHSM2_CONF
  mkdir -p "$mst_folder/tokens"
  printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' \
    "$mst_folder/tokens" > "$SOFTHSM2_CONF"
  softhsm2-util --init-token --free --label Marvok --so-pin 97531864 --pin "$mst_pin" > /dev/null
  for mst_entry in "$@"; do
    mst_name=${mst_entry%%:*}
    mst_id=${mst_entry#*:}
    pkcs11-tool --module "$mst_module" --token-label Marvok \
      --write-object "$mst_certs/$mst_name.der" --type cert --id "$mst_id" \
      --label "$mst_name" > /dev/null 2>&1
    VAKI_BENCH_PIN=$mst_pin pkcs11-tool --module "$mst_module" --token-label Marvok --login \
      --pin env:VAKI_BENCH_PIN --write-object "$mst_certs/$mst_name.key" --type privkey \
      --usage-sign --id "$mst_id" --label "$mst_name" > /dev/null 2>&1
  done
}
