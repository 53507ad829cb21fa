#!/bin/sh
# Rebuilds the shipped algorithm files in data/Algorithms/ (named as the debugger's defaults for their
# devices) from programmer/algorithms/ with the cross tools, and the block-driver variant that tests use.
# usage: build_algorithms.sh SOURCE_DIR OUT_DIR [FIXTURE_DIR]   (FIXTURE_DIR defaults to OUT_DIR;
#        the repository's own: build_algorithms.sh . data/Algorithms tests/fixtures/qal)
set -e
src="$1"; out="$2"; fixtures="${3:-$2}"; tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
# header:module size:dir:extra symbol
for d in mpc5554:0x200000:out mpc5516:0x100000:out:DEVICE_5516 block_driver_mpc5554:0x200000:fixtures:CMF_DRIVER; do
  dev=${d%%:*}; rest=${d#*:}; size=${rest%%:*}; rest=${rest#*:}; where=${rest%%:*}; extra=""
  [ "$rest" != "$where" ] && extra="--defsym ${rest#*:}=1"
  dir="$out"; [ "$where" = fixtures ] && dir="$fixtures"
  case $dev in
    mpc5554) name=Freescale_MPC5554_1x32x512k_Freescale_H7F_32_Driver ;;
    mpc5516) name=Freescale_MPC5516_1x32x256k_Freescale_H7F_32_Driver ;;
    *) name=$dev ;;
  esac
  powerpc-linux-gnu-as -a32 -mbig -mregnames --defsym MODULE_SIZE=$size $extra -o "$tmp/$dev.o" "$src/programmer/algorithms/flash_routines.S"
  powerpc-linux-gnu-ld -T "$src/programmer/algorithms/flash_routines.ld" -o "$tmp/$dev.elf" "$tmp/$dev.o"
  /usr/bin/python3 "$src/tools/make_qal.py" "$src/programmer/algorithms/$dev.hdr" "$tmp/$dev.elf" "$dir/$name.QAL"
done
