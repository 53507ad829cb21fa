#!/usr/bin/env bash
# Generates a large PowerPC program, then times our ELF/DWARF load and gdb-multiarch -readnow on it.
# Usage: bench/elf_load_compare.sh [build folder] [functions] [statements per function]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
elf="$build/bench_large.elf"
python3 "$root/bench/gen_large_elf.py" "$elf" "${2:-1200}" "${3:-30}"
echo "== file: $elf ($(stat -c %s "$elf") bytes)"
echo "== line rows (objdump): $(powerpc-linux-gnu-objdump --dwarf=decodedline "$elf" | grep -cE '^\S+\s+[0-9]+\s+0x')"
echo "== functions (nm): $(powerpc-linux-gnu-nm "$elf" | grep -c ' T ')"
echo "== zdbppc load"
ninja -C "$build" bench_elf_load >/dev/null
ZDB_BENCH_ELF="$elf" "$build/bench/bench_elf_load"
echo "== gdb-multiarch -batch -readnow"
start=$(date +%s%N)
gdb-multiarch -batch -nx -readnow -ex 'info line fn0' "$elf" >/dev/null
end=$(date +%s%N)
echo "gdb-multiarch -readnow: $(( (end - start) / 1000000 )) ms"
