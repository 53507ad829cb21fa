#!/usr/bin/env bash
# Our ELF/DWARF load against gdb-multiarch -readnow on the same firmware-shaped programs, in one run:
# instructions (valgrind cachegrind), CPU time and peak RSS (median of several runs), page faults; the
# fills, the DWARF reader's reserve and the debug store's own bytes; reload, free and lookup figures;
# then what the shipped debugger's wiring holds at rest after a LOAD of the largest program, and how the
# instructions grow with the program (the sizes are meant to double: 1x, 2x, 4x, 8x).
# With --firmware the programs are laid out as firmware is (bench/gen_large_elf.py --firmware: .data and
# RAM code loaded from flash, several segments, types of each unit's own, about 70 debug entries a
# function), at 1x, 2x and 4x of 6,008 functions by default, and the goals are those of such programs.
# Our runs and gdb's alternate, so that a change in the machine's load falls on both.
# With --shared the programs come from the firmware generator that load goals are judged on, in
# ../shared/bench-inputs beside the project (its README gives the sizes: 200, 400 and 800 files for 1x,
# 2x and 4x), built with its own Makefile; ZDB_BENCH_SHAPE gives its other arguments (default
# "--funcs 30 --stmts 3 6 --depth 2 --seed 771"), so that other seeds and shapes are measured alike.
# Usage: bench/elf_load_compare.sh [--firmware | --shared] [build folder] [function counts... | multiples...]
#        (default: 751 1502 3004 6008; with --firmware 6008 12016 24032; with --shared 1 2 4)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
firmware=0
shared=0
if [ "${1:-}" = --firmware ]; then
  firmware=1
  shift
elif [ "${1:-}" = --shared ]; then
  shared=1
  shift
fi
build="${1:-$root/build}"
shift || true
sizes=("$@")
if [ $shared = 1 ]; then
  generator_dir="$root/../shared/bench-inputs"
  [ -f "$generator_dir/firmware_gen.py" ] || {
    echo "elf_load_compare.sh: the firmware generator is not at $generator_dir/firmware_gen.py" >&2
    exit 1
  }
  [ ${#sizes[@]} -gt 0 ] || sizes=(1 2 4)
  read -r -a shape <<<"${ZDB_BENCH_SHAPE:---funcs 30 --stmts 3 6 --depth 2 --seed 771}"
  kind=shared_$(printf '%s' "${shape[*]}" | tr -c 'A-Za-z0-9' _) instruction_goal=0.35 rss_goal=0.80
elif [ $firmware = 1 ]; then
  [ ${#sizes[@]} -gt 0 ] || sizes=(6008 12016 24032)
  kind=firmware generator=(--firmware) instruction_goal=0.35 rss_goal=0.80 statements=17
else
  [ ${#sizes[@]} -gt 0 ] || sizes=(751 1502 3004 6008)
  kind=large generator=() instruction_goal=0.40 rss_goal=1.00 statements=15
fi
runs=5
probe="$build/bench/bench_elf_load_probe"
at_rest="$build/bench/bench_load_at_rest"
ninja -C "$build" bench_elf_load_probe bench_load_at_rest >/dev/null

# Instructions of one command under cachegrind (no cache simulation).
instructions() {
  valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*I *refs: *\([0-9,]*\).*/\1/p' | tr -d ,
}
# "cpu_ms peak_kb minor_faults" of one run, then the median of each over $runs runs.
one_run() { /usr/bin/time -f '%U %S %M %R' "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%d %d %d\n", ($1 + $2) * 1000, $3, $4}'; }
median() { sort -n | awk '{v[NR] = $1} END {printf "%s ", v[int((NR + 1) / 2)]}'; }
# "ours_cpu ours_rss ours_faults gdb_cpu gdb_rss gdb_faults": medians of $runs alternating runs of each.
median_runs() {
  local i ours=() gdb=()
  for ((i = 0; i < runs; ++i)); do
    ours+=("$(one_run "$probe" load "$elf")")
    gdb+=("$(one_run "${gdb_command[@]}")")
  done
  for column in 1 2 3; do printf '%s\n' "${ours[@]}" | awk -v c=$column '{print $c}' | median; done
  for column in 1 2 3; do printf '%s\n' "${gdb[@]}" | awk -v c=$column '{print $c}' | median; done
  echo
}
ratio() { awk -v a="$1" -v b="$2" -v d="${3:-2}" 'BEGIN { printf "%.*f", d, a / b }'; }

# The program of one size: "<n>" functions, or with --shared "<n>"x the generator's 200 files.
program() {
  if [ $shared = 1 ]; then
    local out="$build/bench_${kind}_$1x"
    if [ ! -f "$out/big.elf" ]; then
      python3 "$generator_dir/firmware_gen.py" --files $((200 * $1)) "${shape[@]}" --out "$out" >/dev/null
      make -s -C "$out" -j"$(nproc)" big.elf >/dev/null
    fi
    echo "$out/big.elf"
  else
    echo "$build/bench_${kind}_$1.elf"
  fi
}
unit() { [ $shared = 1 ] && echo "x ($(( 200 * $1 )) files, ${shape[*]})" || echo " functions"; }

declare -A ours
for n in "${sizes[@]}"; do
  elf="$(program "$n")"
  [ -f "$elf" ] || python3 "$root/bench/gen_large_elf.py" "${generator[@]}" "$elf" "$n" "$statements"
  gdb_command=(gdb-multiarch -batch -nx -readnow -ex 'info line main' "$elf")
  echo "== $n$(unit "$n"): $elf ($(stat -L -c %s "$elf") bytes)"
  echo "   line rows (objdump): $(powerpc-linux-gnu-objdump --dwarf=decodedline "$elf" | grep -cE '^\S+\s+[0-9]+\s+0x')"
  load_i=$(instructions "$probe" load "$elf")
  reload_i=$(( $(instructions "$probe" reload "$elf") - load_i ))
  free_i=$(( $(instructions "$probe" free "$elf") - load_i ))
  gdb_i=$(instructions "${gdb_command[@]}")
  ours[$n]=$load_i
  read -r our_cpu our_rss our_faults gdb_cpu gdb_rss gdb_faults < <(median_runs)
  echo "   zdbppc load:            $load_i instructions, CPU $our_cpu ms, peak RSS $our_rss KB, $our_faults page faults"
  echo "   gdb-multiarch -readnow: $gdb_i instructions, CPU $gdb_cpu ms, peak RSS $gdb_rss KB, $gdb_faults page faults"
  echo "   load / gdb: instructions $(ratio "$load_i" "$gdb_i" 3) (goal at most $instruction_goal)," \
       "CPU $(ratio "$our_cpu" "$gdb_cpu") (goal at most 1.00), peak RSS $(ratio "$our_rss" "$gdb_rss") (goal at most $rss_goal)," \
       "page faults $(ratio "$our_faults" "$gdb_faults") (medians of $runs runs each," \
       "load average $(cut -d' ' -f1 /proc/loadavg))"
  echo "   reload into the used store: $reload_i instructions ($(ratio "$reload_i" "$load_i") x a first load)"
  echo "   free_debug_information + free_object_list: $free_i instructions ($(ratio "$free_i" "$load_i") x a load)"
  report="$("$probe" report "$elf" 2>/dev/null)"
  sed 's/^/   /' <<<"$report"
  [ $shared = 1 ] || awk -v n="$n" '/^DWARF reader:/ {printf "   %.0f debug entries and %.0f attribute values a function\n", $5 / n, $7 / n}' <<<"$report"
done

largest="${sizes[${#sizes[@]} - 1]}"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
echo "== the shipped debugger's wiring, offscreen on the simulated MPC5554: LOAD of $largest$(unit "$largest")"
ZDB_HOME="$home" ZDB_SIM=mpc5554 QT_QPA_PLATFORM=offscreen "$at_rest" "$(program "$largest")" LPT1 2>/dev/null |
  sed 's/^/   /'

first="${sizes[0]}"
echo "== growth: instructions against the $first$(unit "$first") program (linear: the size ratio)"
for n in "${sizes[@]}"; do
  echo "   $n$(unit "$n") ($(ratio "$n" "$first") x): $(ratio "${ours[$n]}" "${ours[$first]}") x the instructions," \
       "$(( ours[$n] / n )) a $([ $shared = 1 ] && echo 200-file step || echo function)"
done
