#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs a debugger and a programmer session on the simulated board
# from there, with the source and build trees hidden: the programs must find their data beside themselves.
# Usage: installed_programs.sh <source dir> <build dir>
set -euo pipefail
src=$(realpath "$1")
build=$(realpath "$2")
tmp=$(mktemp -d /tmp/zdb_install.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
work=$tmp/work
mkdir -p "$work/home"

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log"
for f in bin/ZdbPPCw bin/Flshw bin/zdbsim lib/zdbppc/d2xx/libzdbsim_d2xx.so share/zdbppc/PPVIDMOD.DEF \
         share/zdbppc/Algorithms/Freescale_MPC5554_1x32x512k_Freescale_H7F_32_Driver.QAL \
         lib/udev/rules.d/60-zdbppc.rules; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
nm -D --defined-only "$prefix/lib/zdbppc/d2xx/libzdbsim_d2xx.so" | grep -qw FT_Open || { echo "no FT_Open"; exit 1; }

# What the sessions use, made before the trees disappear.
cp "$src/tests/fixtures/elf/app_ram.elf" "$work/app.elf"
powerpc-linux-gnu-objcopy -O srec "$work/app.elf" "$work/app.s19"
srec_cat -generate 0 0x400 -repeat-string zdbppc -o "$work/flash.s19"
printf 'logfile t.log\nreset\nload app.elf\nverify app.s19\nquit\n' >"$work/t.mac"
printf 'CM %s 0\nSS flash.s19\nEM\nPM\nVM\n' \
  "$prefix/share/zdbppc/Algorithms/Freescale_MPC5554_1x32x512k_Freescale_H7F_32_Driver.QAL" >"$work/job.cfg"

# A mount namespace of our own with empty folders over both trees (the build may lie inside the source).
cat >"$tmp/sessions.sh" <<SESSIONS
set -eu
mount -t tmpfs none "$src"
[ -d "$build/bin" ] && mount -t tmpfs none "$build"
[ ! -e "$src/data" ] && [ ! -e "$build/bin" ] || { echo "the trees are still there"; exit 1; }
cd "$work"
export PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen ZDB_HOME="$work/home" ZDB_SIM=mpc5554
unset ZDB_DATA ZDB_D2XX
"$prefix/bin/ZdbPPCw" -SCRIPTFILE "$work/t.mac" >"$work/zdb.out" 2>&1 || { cat "$work/zdb.out"; exit 1; }
ZDB_SIM_FLASH="$work/flash.bin" "$prefix/bin/Flshw" LPT1 job.cfg >"$work/flshw.out" 2>&1 \
  || { cat "$work/flshw.out"; exit 1; }
SESSIONS
unshare -rm bash "$tmp/sessions.sh"

grep -q 'Verifying \.\.\.  verified\.' "$work/home/t.log" || { echo "ZdbPPCw did not verify:"; cat "$work/home/t.log" "$work/zdb.out"; exit 1; }
for t in Programmed. Verified.; do
  grep -qF "$t" "$work/flshw.out" || { echo "Flshw did not say $t:"; cat "$work/flshw.out"; exit 1; }
done
echo "installed programs ran from $prefix"
