#!/bin/sh
# Makes cns-atrs.txt: for every ATR of the public list of Italian CNS cards
# (given as the first argument, lines "<atr> <bytes>"), inserts the virtual
# card with that ATR into "Virtual PCD 00 00" and asks OpenSC which card it
# sees. Column 3 says "opensc" when OpenSC's Italian CNS driver takes the
# card; column 4 says "cns" when the ATR is of a CNS family that the PIN
# functions support (25 bytes, beginning with one of the family prefixes).
#
#   tests/cardlib/pcsc/data/check-opensc.sh LIST build/testbed/vaki-vcard > new-list.txt
#
# LIST may be this folder's cns-atrs.txt itself (extra columns are ignored).
set -eu
list=$1
vcard=$2
reader="Virtual PCD 00 00"

echo "# ATRs of Italian CNS cards from public smart-card ATR lists: ATR, bytes,"
echo "# whether OpenSC drives it (opensc/-), whether it is of a CNS family the"
echo "# PIN functions support (cns/-). Made by check-opensc.sh; do not edit."
grep -v '^#' "$list" | while read -r atr bytes _; do
  [ -n "$atr" ] || continue
  "$vcard" --reader 0 "$atr" >/dev/null &
  pid=$!
  i=0
  while [ $i -lt 100 ] && ! opensc-tool -r "$reader" --atr >/dev/null 2>&1; do
    i=$((i + 1))
    sleep 0.1
  done
  name=$(opensc-tool -r "$reader" --name 2>/dev/null || true)
  kill "$pid"
  wait "$pid" || true
  opensc=-
  [ "$name" = "CNS card" ] && opensc=opensc
  cns=-
  if [ "$bytes" = 25 ]; then
    case $atr in
      3bff1800ff8131fe55006b0209020001* | 3bff1800ff8131fe55006b0209030301* | 3bff1800008131fe45006b*) cns=cns ;;
    esac
  fi
  echo "$atr $bytes $opensc $cns"
done
