#!/bin/sh
# Builds the Debian package, checks it with lintian, installs it into this
# machine with apt-get, validates its menu entry and AppStream metadata,
# imports Italy's real trusted list as an administrator into /etc/vaki and
# checks that a reinstall and the removal leave it alone, starts
# the installed /usr/bin/vakiutil on a virtual X server in a fresh home with a
# reader stored until its main window shows, checks the per-user folder it
# made, and removes the package again (also when a check fails).
# Needs root (or sudo) for apt-get.
set -eu
cd "$(dirname "$0")/.."

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
apt_get() {
  # Another apt run on the machine holds the lock for a while: wait for it.
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -y -q -o DPkg::Lock::Timeout=300 "$@"
}

fail() {
  echo "test-package: FAIL: $*" >&2
  exit 1
}

deb=$(./scripts/package.sh | tail -n 1)
[ -f "$deb" ] || fail "no package built"
echo "== package: $deb"

echo "== lintian"
lintian_log=$(mktemp)
work=$(mktemp -d)
installed=no
program_pid=""
# The administrator's folder is the machine's own: whatever was there before
# the test is put back, whatever the test made is removed.
admin=/etc/vaki
admin_saved=""
admin_touched=no
cleanup() {
  if [ -n "$program_pid" ]; then
    kill "$program_pid" 2>/dev/null || true
  fi
  if [ "$installed" = yes ]; then
    apt_get remove vaki-util >/dev/null || echo "test-package: could not remove vaki-util" >&2
  fi
  if [ "$admin_touched" = yes ]; then
    $SUDO rm -rf "$admin"
    if [ -n "$admin_saved" ]; then
      $SUDO cp -a "$admin_saved" "$admin" || echo "test-package: could not restore $admin" >&2
    fi
  fi
  rm -rf "$work" "$lintian_log"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# lintian exits non-zero on errors only; its warnings are printed for review.
if [ "$(id -u)" -eq 0 ] && command -v runuser >/dev/null 2>&1; then
  # It refuses to be trusted with root's rights; the package is world-readable.
  cp "$deb" "$work/"
  chmod 755 "$work"
  runuser -u nobody -- env HOME="$work" lintian --info "$work/$(basename "$deb")" >"$lintian_log" 2>&1 ||
    { cat "$lintian_log"; fail "lintian reports errors"; }
else
  lintian --info "$deb" >"$lintian_log" 2>&1 || { cat "$lintian_log"; fail "lintian reports errors"; }
fi
cat "$lintian_log"
! grep -q '^E: ' "$lintian_log" || fail "lintian reports errors"

echo "== install"
installed=yes
apt_get install "./$deb" >/dev/null

echo "== desktop integration"
desktop=/usr/share/applications/it.korvane.vakiutil.desktop
metainfo=/usr/share/metainfo/it.korvane.vakiutil.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate refuses $desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli refuses $metainfo"
icon=$(sed -n 's/^Icon=//p' "$desktop")
for f in "/usr/share/icons/hicolor/scalable/apps/$icon.svg" \
  "/usr/share/icons/hicolor/48x48/apps/$icon.png" \
  "/usr/share/icons/hicolor/256x256/apps/$icon.png" \
  /usr/share/man/man1/vakiutil.1.gz; do
  [ -s "$f" ] || fail "missing $f"
done
man -l /usr/share/man/man1/vakiutil.1.gz >/dev/null 2>&1 || fail "the manual page does not render"

echo "== libraries"
programs=/usr/bin/vakiutil
# The command-line signer, when this tree builds it.
if [ -e /usr/bin/vakifirma ]; then
  programs="$programs /usr/bin/vakifirma"
  [ -s /usr/share/man/man1/vakifirma.1.gz ] || fail "vakifirma has no manual page"
fi
for program in $programs; do
  private=$(ldd "$program" | sed -n 's/^[[:space:]]*libTrevel\.so => \([^ ]*\).*/\1/p')
  # The RUNPATH is relative to the program ($ORIGIN/../lib/...): compare the
  # folder it leads to.
  case "$private" in /*) private=$(readlink -f "$private") ;; esac
  case "$private" in
    /usr/lib/*/vaki-util/libTrevel.so) echo "$program finds libTrevel.so at $private" ;;
    *) fail "$program: libTrevel.so resolved to '$private', not the package's private folder" ;;
  esac
  ! ldd "$program" | grep -q 'not found' || fail "$program: unresolved libraries"
done
if [ -e /usr/bin/vakifirma ]; then
  /usr/bin/vakifirma --version || fail "the installed vakifirma does not start"
fi
# The trusted-list importer, with xmlsec and its OpenSSL back end.
[ -s /usr/share/man/man1/vaki-trustlist.1.gz ] || fail "vaki-trustlist has no manual page"
! ldd /usr/bin/vaki-trustlist | grep -q 'not found' || fail "vaki-trustlist: unresolved libraries"
/usr/bin/vaki-trustlist --version || fail "the installed vaki-trustlist does not start"

echo "== the administrator's trusted list"
# vaki-trustlist writes /etc/vaki by default; the package ships nothing there,
# so neither a reinstall nor the removal touches an imported list.
if [ -e "$admin" ]; then
  admin_saved="$work/etc-vaki"
  $SUDO cp -a "$admin" "$admin_saved"
fi
admin_touched=yes
$SUDO rm -rf "$admin"
data=tests/trustlist/data
$SUDO /usr/bin/vaki-trustlist --signer "$data/it-194-signer.pem" "$data/it-194.xml" ||
  fail "the installed vaki-trustlist did not import Italy's list into $admin"
grep -qx '#   numero di sequenza: 194' "$admin/caCertsList" || fail "$admin/caCertsList is not list 194"
cp "$admin/caCertsList" "$work/imported"
! dpkg -S "$admin" >/dev/null 2>&1 || fail "the package owns $admin"
! dpkg-query -W -f='${Conffiles}\n' vaki-util | grep -q "$admin" || fail "the package ships a conffile in $admin"
apt_get install --reinstall "./$deb" >/dev/null
cmp -s "$work/imported" "$admin/caCertsList" || fail "a reinstall changed $admin/caCertsList"
cmp -s "$admin/caCertsList" /usr/share/vaki/caCertsList && fail "the shipped list equals the imported one"
echo "$admin/caCertsList (list 194) kept across a reinstall"

echo "== start in a fresh home with a reader stored"
home="$work/home"
mkdir -m 700 "$home" "$home/.vaki"
printf '[Settings]\nreader=Marvok\n' >"$home/.vaki/vaki.ini"
cat >"$work/start.sh" <<'EOF'
#!/bin/sh
# Runs on the virtual X server: waits until the main window is shown, then
# stops the program. Exit 0 when the window was seen.
set -eu
/usr/bin/vakiutil >"$HOME/program.log" 2>&1 &
pid=$!
i=0
while [ "$i" -lt 600 ]; do
  if xwininfo -name 'Vaki  Util' 2>/dev/null | grep -q 'Map State: IsViewable'; then
    xwininfo -name 'Vaki  Util' | sed -n 's/^.*\(Width\|Height\)/  \1/p'
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    exit 0
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "vakiutil ended before its main window showed:" >&2
    cat "$HOME/program.log" >&2
    exit 1
  fi
  i=$((i + 1))
  sleep 0.1
done
echo "no main window \"Vaki  Util\" after 60 s" >&2
kill "$pid"
exit 1
EOF
chmod 755 "$work/start.sh"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$home" \
  XDG_RUNTIME_DIR="$work" xvfb-run -a -s "-screen 0 1280x1024x24" "$work/start.sh" ||
  fail "the installed program did not reach its main window"
echo "main window \"Vaki  Util\" shown"

# Each user's folder gets the installation's files: vaki.ini seeded once (here
# the user's own, kept as it was), three copied from /usr/share/vaki, and the
# administrator's caCertsList before the shipped one.
for f in atr.ini guida.pdf LicenzaVaKi.pdf; do
  cmp -s "/usr/share/vaki/$f" "$home/.vaki/$f" || fail "the user folder's $f is not the installed copy"
done
cmp -s "$admin/caCertsList" "$home/.vaki/caCertsList" ||
  fail "the user folder's caCertsList is not the administrator's $admin/caCertsList"
grep -qx 'reader=Marvok' "$home/.vaki/vaki.ini" || fail "the user folder's vaki.ini lost the stored reader"
[ "$(stat -c %a "$home/.vaki")" = 700 ] || fail "the user folder is not private"
echo "the user folder holds: $(find "$home/.vaki" -mindepth 1 -printf '%f ')"

echo "== remove"
apt_get remove vaki-util >/dev/null
installed=no
[ ! -e /usr/bin/vakiutil ] || fail "/usr/bin/vakiutil is still there after removal"
cmp -s "$work/imported" "$admin/caCertsList" || fail "the removal changed $admin/caCertsList"
echo "test-package: OK"
