#!/usr/bin/env bash
# cpack makes a Debian package of the installed tree under /usr: the programs, the simulated D2XX library,
# the data, the udev rule and the menu entries, with its library dependencies named, of the version CMake
# gave; lintian finds no error in it and desktop-file-validate none in its menu entries.
# Usage: debian_package.sh <build dir> <version>
set -euo pipefail
build=$(realpath "$1")
version=$2
for tool in lintian desktop-file-validate; do
  command -v $tool >/dev/null || { echo "$tool missing (scripts/setup installs it)"; exit 1; }
done
tmp=$(mktemp -d /tmp/zdb_deb.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log") \
  || { cat "$tmp/cpack.log"; exit 1; }
deb=$(ls "$tmp"/zdbppc_*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' >"$tmp/files"
for f in ./usr/bin/ZdbPPCw ./usr/bin/Flshw ./usr/bin/zdbsim ./usr/lib/zdbppc/d2xx/libzdbsim_d2xx.so \
         ./usr/share/zdbppc/PPVIDMOD.DEF ./usr/share/zdbppc/CFLSVIDM.DEF \
         ./usr/share/zdbppc/Algorithms/Freescale_MPC5516_1x32x256k_Freescale_H7F_32_Driver.QAL \
         ./usr/lib/udev/rules.d/60-zdbppc.rules ./usr/share/doc/zdbppc/copyright \
         ./usr/share/doc/zdbppc/changelog.gz ./usr/share/applications/zdbppc-debugger.desktop \
         ./usr/share/applications/zdbppc-programmer.desktop; do
  grep -qxF "$f" "$tmp/files" || { echo "not in the package: $f"; cat "$tmp/files"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libusb-1.0-0; do
  grep -q "$d" <<<"$depends" || { echo "Depends lacks $d: $depends"; exit 1; }
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "package version $(dpkg-deb -f "$deb" Version), not $version"; exit 1; }
mkdir "$tmp/tree"
dpkg-deb -x "$deb" "$tmp/tree"
for entry in "$tmp"/tree/usr/share/applications/*.desktop; do
  desktop-file-validate "$entry" || { echo "$(basename "$entry") is no valid menu entry"; exit 1; }
  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [ -x "$tmp/tree/usr/bin/$exec" ] || { echo "$(basename "$entry") starts $exec, which the package lacks"; exit 1; }
done
# The D2XX library is loaded by path: nothing runs ldconfig for it.
dpkg-deb -e "$deb" "$tmp/control"
if grep -rl ldconfig "$tmp/control"; then echo "the package runs ldconfig"; exit 1; fi
lintian --tag-display-limit 0 "$deb" >"$tmp/lintian" 2>&1 || true
if grep -q '^E: ' "$tmp/lintian"; then echo "lintian finds errors:"; grep '^E: ' "$tmp/lintian"; exit 1; fi
echo "$(basename "$deb"): $(wc -l <"$tmp/files") entries, no lintian error"
