#!/bin/sh
# Installs the build tree the two ways an installation is made besides the
# package: straight into a prefix other than the configured one, and staged
# under DESTDIR with yet another prefix; then starts every installed program
# from there. The programs find the private libTrevel.so through a RUNPATH
# relative to their own folder, so both must start.
#
#   install-and-start.sh BUILD_DIR
#
# The straight install leaves out the component "data": its destination is
# the absolute system-wide data folder (here the build tree's own, which
# other tests read), not a folder under the prefix.
set -eu
build=$1
work=$(mktemp -d)
program_pid=""
cleanup() {
  if [ -n "$program_pid" ]; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "install-and-start: FAIL: $*" >&2
  exit 1
}

# Starts vakiutil headless in a fresh home with the token stored, and an
# administrator's caCertsList in a folder of the test's own, until its
# start-up has filled the per-user folder; a program the loader refuses ends
# at once (exit 127).
start_vakiutil() {
  program=$1
  home="$work/home-$2"
  admin="$work/admin-$2"
  mkdir -m 700 "$home" "$home/.vaki"
  mkdir "$admin"
  printf '[Settings]\nreader=Marvok\n' >"$home/.vaki/vaki.ini"
  printf '# the administrator'"'"'s caCertsList (%s)\n' "$2" >"$admin/caCertsList"
  HOME="$home" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen VAKI_ADMIN_DIR="$admin" \
    "$program" >"$home/program.log" 2>&1 &
  program_pid=$!
  i=0
  until [ -s "$home/.vaki/atr.ini" ] && cmp -s "$admin/caCertsList" "$home/.vaki/caCertsList"; do
    if ! kill -0 "$program_pid" 2>/dev/null; then
      status=0
      wait "$program_pid" || status=$?
      program_pid=""
      cat "$home/program.log" >&2
      fail "$program ended with status $status before its start-up copied the data"
    fi
    i=$((i + 1))
    [ "$i" -lt 300 ] || fail "$program did not fill its per-user folder (atr.ini, the administrator's caCertsList) in 30 s"
    sleep 0.1
  done
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
  program_pid=""
  echo "$program started, with the administrator's caCertsList"
}

# check <root of the installed tree> <label>
check() {
  root=$1
  for program in "$root"/bin/*; do
    readelf -d "$program" | grep -q 'NEEDED.*\[libTrevel\.so\]' || continue
    runpath=$(readelf -d "$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    case "$runpath" in
      '$ORIGIN/'*) ;;
      *) fail "$program: RUNPATH '$runpath' is not relative to the program" ;;
    esac
    trevel=$(ldd "$program" | sed -n 's/^[[:space:]]*libTrevel\.so => \([^ ]*\).*/\1/p')
    case "$(readlink -f "$trevel")" in
      "$(readlink -f "$root")"/*) echo "$program finds libTrevel.so at $trevel" ;;
      *) fail "$program: libTrevel.so resolved to '$trevel', not inside $root" ;;
    esac
  done
  [ -x "$root/bin/vakiutil" ] || fail "no vakiutil in $root/bin"
  start_vakiutil "$root/bin/vakiutil" "$2"
  if [ -x "$root/bin/vakifirma" ]; then
    "$root/bin/vakifirma" --help >/dev/null || fail "$root/bin/vakifirma --help failed"
    "$root/bin/vakifirma" --version || fail "$root/bin/vakifirma --version failed"
  fi
}

echo "== straight into a prefix"
cmake --install "$build" --prefix "$work/prefix" --component Unspecified >/dev/null
check "$work/prefix" prefix

echo "== staged under DESTDIR"
DESTDIR="$work/stage" cmake --install "$build" --prefix /opt/vaki-util >/dev/null
check "$work/stage/opt/vaki-util" staged
# The administrator's folder belongs to the administrator: nothing installs there.
[ ! -e "$work/stage/etc" ] || fail "the install put files under /etc: $(find "$work/stage/etc")"
echo "install-and-start: OK"
