#!/usr/bin/env bash
# Breakpoint passes of the shipped debugger against gdb-multiarch continuing through a breakpoint with an
# ignore count on qemu-ppc, in one run, on one real program (the CoreMark fixture, -O0; the breakpoint on
# ee_isdigit, which the program calls 3,872 times). ZdbPPCw under the simulated parallel cable (MPC5554,
# and the MPC5516 on its core Z1) sets `BR address count` and runs GO: the count lets count - 1 passes go
# by (each one the stop, the count, the way past the breakpoint and the next start) and stops at the
# last. Once with a hardware breakpoint (the first four are), once with a software one (four hardware
# breakpoints on addresses the program never reaches come first). gdb sets `break *address` with
# `ignore 1 N` and one `continue`.
# Each side is timed as an N-pass run less a run that stops at the first hit, so that start-up, load and
# the way to the first hit count for neither. For ZdbPPCw the figure is board time (the chip's time,
# which the simulated cable moves by its port accesses, ZDB_SIM_COUNTERS), and its host CPU time; for
# gdb and qemu wall and CPU time. Each figure is the median of three runs, with the load average. A
# difference that does not stand clear of the runs' spread is taken again with more passes (up to the
# program's 3,871), and when it still does not, the bench says it cannot be measured instead of a figure.
# Goal: at most 5 ms of board time a pass, for both kinds.
# Usage: bench/breakpoint_pass_compare.sh [build folder] [passes]   (default passes: 1000)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
passes="${2:-1000}"
ninja -C "$build" ZdbPPCw >/dev/null
out="$build/bench/breakpoint_pass"
rm -rf "$out"
mkdir -p "$out"
elf="$out/coremark.elf"
"$root/tests/fixtures/programs/build.sh" coremark "$elf" absolute -O0 -gdwarf-2
at=$(powerpc-linux-gnu-nm "$elf" | awk '$3 == "ee_isdigit" { print $1 }')
[ -n "$at" ] || { echo "no ee_isdigit in $elf" >&2; exit 1; }

# One debugger run stopping at the count-th hit; sets board (ns), cpu (ns) and writes (port writes).
# kind: hw, or sw (four hardware breakpoints on unreached addresses first, so this one is the fifth).
# The figures come back in variables, not through a subshell, so that a failed run stops the bench.
run_ours() {
  local count=$1 kind=$2 device=$4 dir="$out/ours_$4_$2_$1_$3"
  mkdir -p "$dir/home" "$dir/run"
  chmod 700 "$dir/run"
  sed 's/^\[SETTINGS\]/[SETTINGS]\nUNATTENDED_RUN_LIMIT=86400/' "$root/data/PP1024.DSK" >"$dir/home/PPsetup.dsk"
  {
    printf 'logfile run.log\nreset\nload %s\n' "$elf"
    if [ "$kind" = sw ]; then printf 'br 00F00000\nbr 00F00010\nbr 00F00020\nbr 00F00030\n'; fi
    printf 'br %s %X\ngo\nreg\nquit\n' "$at" "$count"
  } >"$dir/t.mac"
  (cd "$dir" && ZDB_HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" QT_QPA_PLATFORM=offscreen ZDB_SIM=$device \
    ZDB_SIM_COUNTERS="$dir/counters" /usr/bin/time -f '%U %S' -o "$dir/time" "$build/bin/ZdbPPCw" \
    -SCRIPTFILE t.mac >"$dir/out.txt" 2>&1) || { echo "ZdbPPCw failed ($device, $kind, count $count): see $dir" >&2; exit 1; }
  grep -q 'Preset breakpoint encountered' "$dir/home/run.log" ||
    { echo "ZdbPPCw did not stop at the breakpoint ($device, $kind, count $count): see $dir" >&2; exit 1; }
  board=$(sed -n 's/^board_ns //p' "$dir/counters")
  writes=$(sed -n 's/^port_writes //p' "$dir/counters")
  cpu=$(awk '{ printf "%.0f", ($1 + $2) * 1e9 }' "$dir/time")
}

# One gdb run through `ignore` hits to the next on qemu-ppc (both processes timed together, from when
# qemu listens); sets wall and cpu (ns).
run_gdb() {
  local ignore=$1 port
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  /usr/bin/time -f '%e %U %S' -o "$out/gdb_$ignore.time" bash -c "
    qemu-ppc -g $port '$elf' >/dev/null 2>&1 &
    qemu=\$!
    LC_ALL=C timeout -k 5 600 gdb-multiarch -batch -nx -iex 'set debuginfod enabled off' -iex 'set confirm off' \
      -iex 'set tcp connect-timeout 20' -ex 'target remote 127.0.0.1:$port' -ex 'break *0x$at' \
      -ex 'ignore 1 $ignore' -ex continue -ex 'info breakpoints' -ex kill '$elf' >'$out/gdb_$ignore.txt' 2>&1
    kill -9 \$qemu 2>/dev/null; wait \$qemu 2>/dev/null; true"
  grep -q "already hit $((ignore + 1)) time" "$out/gdb_$ignore.txt" ||
    { echo "gdb did not stop at hit $((ignore + 1)): see $out/gdb_$ignore.txt" >&2; exit 1; }
  wall=$(awk '{ printf "%.0f", $1 * 1e9 }' "$out/gdb_$ignore.time")
  cpu=$(awk '{ printf "%.0f", ($2 + $3) * 1e9 }' "$out/gdb_$ignore.time")
}

source "$root/bench/noise.sh"
# The program calls ee_isdigit 3,872 times: no run can pass it more often than that.
most_passes=3871

# Per pass for one kind on one device, from three rounds of a short and a long run: <kind>_board,
# <kind>_cpu (ms) and <kind>_writes (the kind's name carries the device's), each "-" when the difference
# lies within the runs' spread. A figure inside the spread takes the runs again with more passes, up to
# all the program has.
ours() {
  local kind=$1 device=$2 n=$passes b1 c1 w1 bz cz wz board_pp cpu_pp writes_pp
  while :; do
    b1=() c1=() w1=() bz=() cz=() wz=()
    for round in 1 2 3; do
      run_ours 1 "${kind%_*}" "$round" "$device"
      b1+=("$board") c1+=("$cpu") w1+=("$writes")
      run_ours $((n + 1)) "${kind%_*}" "$round" "$device"
      bz+=("$board") cz+=("$cpu") wz+=("$writes")
    done
    board_pp=$(per_unit_or_dash "${b1[*]}" "${bz[*]}" "$n" 1e6)
    cpu_pp=$(per_unit_or_dash "${c1[*]}" "${cz[*]}" "$n" 1e6)
    writes_pp=$(per_unit_or_dash "${w1[*]}" "${wz[*]}" "$n")
    if all_measured "$board_pp" "$cpu_pp" "$writes_pp" || [ "$n" -ge "$most_passes" ]; then break; fi
    n=$((n * 4 < most_passes ? n * 4 : most_passes))
  done
  printf -v "${kind}_board" '%s' "$board_pp"
  printf -v "${kind}_cpu" '%s' "$cpu_pp"
  printf -v "${kind}_writes" '%s' "$writes_pp"
  printf -v "${kind}_passes" '%s' "$n"
}
gdb_pass() {
  local n=$passes w1 c1 wz cz
  while :; do
    w1=() c1=() wz=() cz=()
    for round in 1 2 3; do
      run_gdb 0
      w1+=("$wall") c1+=("$cpu")
      run_gdb "$n"
      wz+=("$wall") cz+=("$cpu")
    done
    gdb_wall=$(per_unit_or_dash "${w1[*]}" "${wz[*]}" "$n" 1e6)
    gdb_cpu=$(per_unit_or_dash "${c1[*]}" "${cz[*]}" "$n" 1e6)
    if all_measured "$gdb_wall" "$gdb_cpu" || [ "$n" -ge "$most_passes" ]; then break; fi
    n=$((n * 4 < most_passes ? n * 4 : most_passes))
  done
  gdb_passes=$n
}
# A ratio of two figures, or the words that say it cannot be given.
ratio_of() {
  if all_measured "$1" "$2"; then awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; else echo "cannot be measured"; fi
}
goal() { [ "$1" != - ] && awk -v v="$1" 'BEGIN { exit !(v > 5) }' && echo " (above 5)" || true; }

ours hw mpc5554
ours sw mpc5554
ours hw_dual mpc5516
ours sw_dual mpc5516
gdb_pass
echo "breakpoint at $at (ee_isdigit, CoreMark fixture, -O0): per pass, a run through N passes less a run that stops at the first hit, median of 3 runs each, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "ZdbPPCw GO, simulated parallel cable (MPC5554), per pass:"
echo "  hardware breakpoint ($hw_passes passes): $(figure '%.3f ms' "$hw_board") of board time$(goal "$hw_board"), $(figure '%.3f ms' "$hw_cpu") of host CPU time, $(figure '%.0f' "$hw_writes") port writes"
echo "  software breakpoint ($sw_passes passes): $(figure '%.3f ms' "$sw_board") of board time$(goal "$sw_board"), $(figure '%.3f ms' "$sw_cpu") of host CPU time, $(figure '%.0f' "$sw_writes") port writes"
echo "the same on the MPC5516 (core Z1): hardware $(figure '%.3f ms' "$hw_dual_board")$(goal "$hw_dual_board"), software $(figure '%.3f ms' "$sw_dual_board")$(goal "$sw_dual_board") of board time a pass"
echo "gdb-multiarch continue with an ignore count on qemu-ppc ($gdb_passes passes), per pass: $(figure '%.3f ms' "$gdb_wall") wall, $(figure '%.3f ms' "$gdb_cpu") of CPU time (gdb and qemu)"
echo "ratio (ZdbPPCw board time / gdb+qemu wall time): hardware $(ratio_of "$hw_board" "$gdb_wall"), software $(ratio_of "$sw_board" "$gdb_wall")"
echo "ratio (ZdbPPCw host CPU time / gdb+qemu CPU time): hardware $(ratio_of "$hw_cpu" "$gdb_cpu"), software $(ratio_of "$sw_cpu" "$gdb_cpu")"
