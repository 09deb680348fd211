#!/bin/sh
# Starts the PC/SC service (with the vpcd virtual readers of Debian's
# vsmartcard-vpcd) unless it already runs, and waits until it answers.
set -eu
if ! pgrep -x pcscd >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO pcscd
fi
i=0
while [ $i -lt 50 ]; do
  if [ -S /run/pcscd/pcscd.comm ] || [ -S /var/run/pcscd/pcscd.comm ]; then
    exit 0
  fi
  i=$((i + 1))
  sleep 0.1
done
echo "pcscd did not start" >&2
exit 1
