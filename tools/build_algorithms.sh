#!/bin/sh
# Rebuilds data/Algorithms/<device>.QAL from programmer/algorithms/ with the cross tools.
# usage: build_algorithms.sh SOURCE_DIR OUT_DIR
set -e
src="$1"; out="$2"; tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
for d in mpc5554:0x200000 mpc5516:0x100000:DEVICE_5516; do
  dev=${d%%:*}; rest=${d#*:}; size=${rest%%:*}; extra=""
  [ "$rest" != "$size" ] && extra="--defsym ${rest#*:}=1"
  powerpc-linux-gnu-as -a32 -mbig -mregnames --defsym MODULE_SIZE=$size $extra -o "$tmp/$dev.o" "$src/programmer/algorithms/flash_routines.S"
  powerpc-linux-gnu-ld -T "$src/programmer/algorithms/flash_routines.ld" -o "$tmp/$dev.elf" "$tmp/$dev.o"
  /usr/bin/python3 "$src/tools/make_qal.py" "$src/programmer/algorithms/$dev.hdr" "$tmp/$dev.elf" "$out/$dev.QAL"
done
