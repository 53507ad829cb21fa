#!/usr/bin/env bash
# The shipped debugger as a user starts it, against gdb-multiarch, in one run: ZdbPPCw offscreen with the
# shipped default desktop and the simulated MPC5554 behind the parallel cable, running a script that
# only quits (the start), and one that loads the shared firmware generator's 1x program's debug
# information (LOADMAP, as gdb reads it: the target's memory is left as it is) and quits. gdb's start is
# `gdb-multiarch -batch -nx`, its load `-batch -nx -readnow` of the same program. CPU time (user +
# system) of each, the median of several runs, ours and gdb's alternating; the load is the loading
# run less the start. Beside each CPU figure the instructions of one run of each (valgrind cachegrind),
# which do not drift with the host's load as CPU time does, and the system part of each CPU figure (page
# faults and the like, which instructions do not count). Goal: each at most gdb's.
# Usage: bench/start_load_compare.sh [build folder] [runs]   (default runs: 5)
# ZDB_BENCH_SHAPE gives the generator's other arguments, as in elf_load_compare.sh --shared.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${2:-5}"
generator_dir="$root/../shared/bench-inputs"
[ -f "$generator_dir/firmware_gen.py" ] || {
  echo "start_load_compare.sh: the firmware generator is not at $generator_dir/firmware_gen.py" >&2
  exit 1
}
ninja -C "$build" ZdbPPCw >/dev/null
read -r -a shape <<<"${ZDB_BENCH_SHAPE:---funcs 30 --stmts 3 6 --depth 2 --seed 771}"
program="$build/bench_shared_$(printf '%s' "${shape[*]}" | tr -c 'A-Za-z0-9' _)_1x"
if [ ! -f "$program/big.elf" ]; then
  python3 "$generator_dir/firmware_gen.py" --files 200 "${shape[@]}" --out "$program" >/dev/null
  make -s -C "$program" -j"$(nproc)" big.elf >/dev/null
fi
elf="$program/big.elf"
out="$build/bench/start_load_compare"
rm -rf "$out"
mkdir -p "$out"
printf 'quit\n' >"$out/start.mac"
printf 'loadmap %s\nquit\n' "$elf" >"$out/load.mac"

# CPU milliseconds of one debugger run of a script, in a fresh settings folder, and the system part of them.
run_ours() {
  local dir="$out/ours_$1_$2"
  mkdir -p "$dir/home" "$dir/run"
  chmod 700 "$dir/run"
  cp "$root/data/PP1024.DSK" "$dir/home/PPsetup.dsk"
  (cd "$dir" && ZDB_HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" QT_QPA_PLATFORM=offscreen ZDB_SIM=mpc5554 \
    /usr/bin/time -f '%U %S' -o "$dir/time" "$build/bin/ZdbPPCw" -SCRIPTFILE "$out/$1.mac" >"$dir/out.txt" 2>&1) ||
    { echo "ZdbPPCw failed ($1): see $dir" >&2; exit 1; }
  awk '{ printf "%d %d\n", ($1 + $2) * 1000, $2 * 1000 }' "$dir/time"
}
run_gdb() {
  local args=(-batch -nx)
  [ "$1" = load ] && args+=(-readnow -ex 'info line main' "$elf")
  /usr/bin/time -f '%U %S' -o "$out/gdb.time" gdb-multiarch "${args[@]}" >"$out/gdb_$1.txt" 2>&1
  awk '{ printf "%d %d\n", ($1 + $2) * 1000, $2 * 1000 }' "$out/gdb.time"
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# The median of the runs' CPU figures (first field) or of their system parts (second).
cpu() { printf '%s\n' "$@" | cut -d' ' -f1 | median; }
sys() { printf '%s\n' "$@" | cut -d' ' -f2 | median; }
# Instructions of one run of a command (cachegrind's total, in the program and the libraries it runs).
instructions() {
  valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/I *refs:/ { gsub(",", "", $NF); print $NF }'
}
instructions_ours() {
  local dir="$out/count_$1"
  mkdir -p "$dir/home" "$dir/run"
  chmod 700 "$dir/run"
  cp "$root/data/PP1024.DSK" "$dir/home/PPsetup.dsk"
  (cd "$dir" && ZDB_HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" QT_QPA_PLATFORM=offscreen ZDB_SIM=mpc5554 \
    instructions "$build/bin/ZdbPPCw" -SCRIPTFILE "$out/$1.mac")
}
instructions_gdb() {
  local args=(-batch -nx)
  [ "$1" = load ] && args+=(-readnow -ex 'info line main' "$elf")
  instructions gdb-multiarch "${args[@]}"
}

ours_start=() ours_load=() gdb_start=() gdb_load=()
for ((i = 0; i < runs; ++i)); do
  ours_start+=("$(run_ours start "$i")")
  gdb_start+=("$(run_gdb start)")
  ours_load+=("$(run_ours load "$i")")
  gdb_load+=("$(run_gdb load)")
done
grep -q 'Line .* of' "$out/gdb_load.txt" || { echo "gdb did not read $elf: see $out/gdb_load.txt" >&2; exit 1; }
ois=$(instructions_ours start) oil=$(instructions_ours load) gis=$(instructions_gdb start) gil=$(instructions_gdb load)
[ -n "$ois" ] && [ -n "$oil" ] && [ -n "$gis" ] && [ -n "$gil" ] || { echo "valgrind counted no instructions" >&2; exit 1; }
os=$(cpu "${ours_start[@]}") ol=$(cpu "${ours_load[@]}") gs=$(cpu "${gdb_start[@]}") gl=$(cpu "${gdb_load[@]}")
oss=$(sys "${ours_start[@]}") osl=$(sys "${ours_load[@]}") gss=$(sys "${gdb_start[@]}") gsl=$(sys "${gdb_load[@]}")
awk -v os="$os" -v ol="$ol" -v gs="$gs" -v gl="$gl" -v runs="$runs" -v elf="$elf" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" \
    -v oss="$oss" -v osl="$osl" -v gss="$gss" -v gsl="$gsl" \
    -v ois="$ois" -v oil="$oil" -v gis="$gis" -v gil="$gil" 'BEGIN {
  printf "program: %s (shared generator, 1x)\n", elf
  printf "start (a script that quits): ZdbPPCw %d ms of CPU, gdb-multiarch %d ms: ratio %.2f (goal at most 1.00)\n", os, gs, os / gs
  printf "   instructions: ZdbPPCw %d, gdb-multiarch %d: ratio %.3f\n", ois, gis, ois / gis
  printf "   system part: ZdbPPCw %d ms, gdb-multiarch %d ms\n", oss, gss
  printf "load (LOADMAP less the start): ZdbPPCw %d ms of CPU, gdb-multiarch -readnow %d ms: ratio %.2f (goal at most 1.00)\n",
         ol - os, gl - gs, (ol - os) / (gl - gs)
  printf "   instructions: ZdbPPCw %d, gdb-multiarch -readnow %d: ratio %.3f\n", oil - ois, gil - gis, (oil - ois) / (gil - gis)
  printf "   system part (whole runs): ZdbPPCw %d ms, gdb-multiarch -readnow %d ms\n", osl, gsl
  printf "whole runs: ZdbPPCw %d ms, gdb-multiarch %d ms: ratio %.2f; instructions %d and %d: ratio %.3f\n", ol, gl, ol / gl,
         oil, gil, oil / gil
  printf "(CPU: medians of %d runs each, ours and gdb alternating; instructions: one run each; load average %s)\n", runs, load
}'
