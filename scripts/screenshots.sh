#!/bin/sh
# Saves a picture of the main window and of every window a user meets on the
# demo device's success paths into docs/screenshots/ (PNG), as they look on
# an X server: the program runs on a virtual one (Xvfb) with its own demo
# device in a temporary folder, so the demo's PINs stay as printed.
#
#   ./scripts/screenshots.sh [OUTPUT_FOLDER]
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
dir=build
out=${1:-docs/screenshots}

./scripts/install-deps.sh
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DVAKI_WERROR=ON \
  -DVAKI_DATA_DIR="$root/$dir/share/vaki" >/dev/null
cmake --build "$dir" -j"$(nproc 2>/dev/null || echo 2)" --target vaki_screenshots \
  vaki_signedfiles_screenshots p11shim
./scripts/start-pcscd.sh

mkdir -p "$out"
# The tool puts the virtual card into the machine's vpcd readers: wait for
# any test that is using them.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
  LD_LIBRARY_PATH="$root/$dir/demo/lib" \
  flock /tmp/vaki-vpcd.lock \
  xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$root/$dir/tests/demo/vaki_screenshots" "$out"

# The "Firma e verifica" window: signed files of the tests' own authority,
# and signing on a SoftHSM2 token behind the tests' PKCS#11 shim.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
  LD_LIBRARY_PATH="$root/$dir/testbed/p11shim/module" \
  xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$root/$dir/tests/app/signedfiles/vaki_signedfiles_screenshots" "$out"
