#!/usr/bin/env bash
# Our ELF/DWARF load against gdb-multiarch -readnow on the same firmware-shaped programs, in one run:
# instructions (valgrind cachegrind), wall time and peak RSS; then reload, free and lookup figures.
# Usage: bench/elf_load_compare.sh [build folder] [function counts...]   (default: 1200 6000)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1200 6000)
statements=15
probe="$build/bench/bench_elf_load_probe"
ninja -C "$build" bench_elf_load_probe >/dev/null

# Instructions of one command under cachegrind (no cache simulation).
instructions() {
  valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*I *refs: *\([0-9,]*\).*/\1/p' | tr -d ,
}
# Wall milliseconds and peak RSS (KB) of one command.
wall_rss() {
  /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%d ms, peak RSS %d KB", $1 * 1000, $2}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

declare -A ours
for n in "${sizes[@]}"; do
  elf="$build/bench_large_$n.elf"
  [ -f "$elf" ] || python3 "$root/bench/gen_large_elf.py" "$elf" "$n" "$statements"
  gdb=(gdb-multiarch -batch -nx -readnow -ex 'info line main' "$elf")
  echo "== $n functions: $elf ($(stat -L -c %s "$elf") bytes)"
  echo "   line rows (objdump): $(powerpc-linux-gnu-objdump --dwarf=decodedline "$elf" | grep -cE '^\S+\s+[0-9]+\s+0x')"
  load_i=$(instructions "$probe" load "$elf")
  reload_i=$(( $(instructions "$probe" reload "$elf") - load_i ))
  free_i=$(( $(instructions "$probe" free "$elf") - load_i ))
  gdb_i=$(instructions "${gdb[@]}")
  ours[$n]=$load_i
  echo "   zdbppc load:         $load_i instructions, $(wall_rss "$probe" load "$elf")"
  echo "   gdb-multiarch -readnow: $gdb_i instructions, $(wall_rss "${gdb[@]}")"
  echo "   load / gdb instructions: $(ratio "$load_i" "$gdb_i")"
  echo "   reload into the used store: $reload_i instructions ($(ratio "$reload_i" "$load_i") x a first load)"
  echo "   free_debug_information + free_object_list: $free_i instructions ($(ratio "$free_i" "$load_i") x a load)"
  "$probe" report "$elf" | sed 's/^/   /'
done
if [ -n "${ours[1200]:-}" ] && [ -n "${ours[6000]:-}" ]; then
  echo "== scaling 1200 -> 6000 functions: $(ratio "${ours[6000]}" "${ours[1200]}") x the instructions"
fi
