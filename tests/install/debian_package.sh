#!/usr/bin/env bash
# cpack makes a Debian package of the installed tree under /usr: the programs, the simulated D2XX library,
# the data and the udev rule, with its library dependencies named.
# Usage: debian_package.sh <build dir>
set -euo pipefail
build=$(realpath "$1")
tmp=$(mktemp -d /tmp/zdb_deb.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log") \
  || { cat "$tmp/cpack.log"; exit 1; }
deb=$(ls "$tmp"/zdbppc_*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' >"$tmp/files"
for f in ./usr/bin/ZdbPPCw ./usr/bin/Flshw ./usr/bin/zdbsim ./usr/lib/zdbppc/libzdbsim_d2xx.so \
         ./usr/share/zdbppc/PPVIDMOD.DEF ./usr/share/zdbppc/CFLSVIDM.DEF \
         ./usr/share/zdbppc/Algorithms/Freescale_MPC5516_1x32x256k_Freescale_H7F_32_Driver.QAL \
         ./usr/lib/udev/rules.d/60-zdbppc.rules; do
  grep -qxF "$f" "$tmp/files" || { echo "not in the package: $f"; cat "$tmp/files"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libusb-1.0-0; do
  grep -q "$d" <<<"$depends" || { echo "Depends lacks $d: $depends"; exit 1; }
done
echo "$(basename "$deb"): $(wc -l <"$tmp/files") entries"
