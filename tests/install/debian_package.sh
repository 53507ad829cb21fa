#!/usr/bin/env bash
# cpack makes a Debian package of the installed tree under /usr: the programs, the simulated D2XX library,
# the data, the udev rule, the menu entries with their icons and a manual page for each program, with its
# library dependencies named, of the version CMake gave; lintian finds no error and no warning in it,
# desktop-file-validate none in its menu entries, and man none in its manual pages. The programmer's menu
# entry started without a file keeps its window for the user instead of ending at once.
# Usage: debian_package.sh <build dir> <version>
set -euo pipefail
build=$(realpath "$1")
version=$2
for tool in lintian desktop-file-validate man; do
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
         ./usr/share/applications/zdbppc-programmer.desktop \
         ./usr/share/icons/hicolor/scalable/apps/zdbppc-debugger.svg \
         ./usr/share/icons/hicolor/scalable/apps/zdbppc-programmer.svg \
         ./usr/share/man/man1/ZdbPPCw.1.gz ./usr/share/man/man1/Flshw.1.gz ./usr/share/man/man1/zdbsim.1.gz; do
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
  icon=$(sed -n 's/^Icon=//p' "$entry")
  if [ -z "$icon" ] || ! ls "$tmp"/tree/usr/share/icons/hicolor/*/apps/"$icon".* >/dev/null 2>&1; then
    echo "$(basename "$entry") shows the icon '$icon', which the package lacks"; exit 1
  fi
done
# Each manual page renders without a warning and names its program.
for page in "$tmp"/tree/usr/share/man/man1/*.1.gz; do
  prog=$(basename "$page" .1.gz)
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$tmp/man.err" >"$tmp/man.out"
  [ ! -s "$tmp/man.err" ] || { echo "man warns about $prog.1:"; cat "$tmp/man.err"; exit 1; }
  grep -qE "^ +$prog - " "$tmp/man.out" || { echo "$prog.1 has no NAME line for $prog:"; head "$tmp/man.out"; exit 1; }
done
# The programmer's entry as a menu starts it: without a file its window stays with the verdict until Quit
# (offscreen nobody can press it, and the program says so); with a job file it runs the job.
entry_run() {
  local line
  line=$(sed -n 's/^Exec=//p' "$tmp/tree/usr/share/applications/zdbppc-programmer.desktop")
  line=${line//%f/$1}
  local -a argv
  eval "argv=($line)"
  (cd "$tmp/run" && env -u ZDB_DATA QT_QPA_PLATFORM=offscreen ZDB_HOME="$tmp/run/home" ZDB_SIM=mpc5554 \
    XDG_RUNTIME_DIR="$tmp/run/runtime" timeout 60 "$tmp/tree/usr/bin/${argv[0]}" "${argv[@]:1}" >"$tmp/run/out" 2>&1)
}
mkdir -p "$tmp/run/home" "$tmp/run/runtime"
chmod 700 "$tmp/run/runtime"
rc=0; entry_run "" || rc=$?
grep -q "Nobody can press Quit here" "$tmp/run/out" || { echo "the programmer's entry ended at once (exit $rc):"; cat "$tmp/run/out"; exit 1; }
printf 'from the menu\n' >"$tmp/run/job.cfg"
rc=0; entry_run "$tmp/run/job.cfg" || rc=$?
if [ $rc != 0 ] || ! grep -q "REM>from the menu" "$tmp/run/out"; then
  echo "the programmer's entry with a job (exit $rc):"; cat "$tmp/run/out"; exit 1
fi
# The D2XX library is loaded by path: nothing runs ldconfig for it.
dpkg-deb -e "$deb" "$tmp/control"
if grep -rl ldconfig "$tmp/control"; then echo "the package runs ldconfig"; exit 1; fi
lintian --tag-display-limit 0 "$deb" >"$tmp/lintian" 2>&1 || true
if grep -q '^[EW]: ' "$tmp/lintian"; then echo "lintian finds errors or warnings:"; grep '^[EW]: ' "$tmp/lintian"; exit 1; fi
echo "$(basename "$deb"): $(wc -l <"$tmp/files") entries, no lintian error or warning"
