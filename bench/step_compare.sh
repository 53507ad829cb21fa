#!/usr/bin/env bash
# Single steps of the shipped debugger against gdb-multiarch stepping qemu-ppc, in one run, on one real
# program (the MD5 fixture, -O0, stopped at md5_transform): ZdbPPCw under the simulated parallel cable
# (MPC5554) with the shipped default desktop's windows open (offscreen: the 1024 desktop, whose code,
# CPU, memory and variables windows are shown) runs STEPFOR N; gdb steps N single instructions (one
# stepi command each, so that every stop is reported). Both are timed as the difference between an
# N-step run and a 1-step run, so that start-up and load count for neither, in wall time and in CPU time
# (on a loaded machine the scheduler favours the two processes that wait on each other over the one that
# computes, so CPU time is the steadier figure). The simulated cable counts
# its port writes (ZDB_SIM_COUNTERS), so the port writes of one step come from the same difference.
# The same STEPFOR runs on the dual-core MPC5516 too (code window 1 shows its core 2 there), whose
# port writes of one step are printed against the MPC5554's (goal: at most 1).
# Usage: bench/step_compare.sh [build folder] [steps]   (default steps: 1000)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
steps="${2:-1000}"
# Port writes per step on the same run before the step refresh was cut (main at 22c2e8d).
before_writes=112739
ninja -C "$build" ZdbPPCw >/dev/null
out="$build/bench/step_compare"
rm -rf "$out"
mkdir -p "$out"
elf="$out/md5.elf"
"$root/tests/fixtures/programs/build.sh" md5 "$elf" absolute -O0 -gdwarf-2

# One debugger run of `count` steps in its own settings folder; prints "<wall ns> <cpu ns> <port writes>".
# The desktop is the shipped default one (what a first start copies) with a run limit that lets a long
# STEPFOR end by its count (the run limit counts board time, and a step takes some).
run_ours() {
  local count=$1 device=${2:-mpc5554} dir="$out/ours_${2:-mpc5554}_$1"
  mkdir -p "$dir/home" "$dir/run"
  sed 's/^\[SETTINGS\]/[SETTINGS]\nUNATTENDED_RUN_LIMIT=86400/' "$root/data/PP1024.DSK" >"$dir/home/PPsetup.dsk"
  printf 'logfile run.log\nreset\nload %s\ngotil md5_transform\nstepfor %X\nreg\nquit\n' "$elf" "$count" >"$dir/t.mac"
  (cd "$dir" && ZDB_HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" QT_QPA_PLATFORM=offscreen ZDB_SIM=$device \
    ZDB_SIM_COUNTERS="$dir/counters" /usr/bin/time -f '%e %U %S' -o "$dir/time" "$build/bin/ZdbPPCw" \
    -SCRIPTFILE t.mac >"$dir/out.txt" 2>&1) || { echo "ZdbPPCw failed ($count steps): see $dir" >&2; exit 1; }
  echo "$(times_ns "$dir/time") $(sed -n 's/^port_writes //p' "$dir/counters")"
}

# "<wall ns> <cpu ns>" from a /usr/bin/time record of "%e %U %S".
times_ns() { awk '{ printf "%.0f %.0f", $1 * 1e9, ($2 + $3) * 1e9 }' "$1"; }

# One gdb run of `count` single steps from md5_transform's entry on qemu-ppc (both processes timed
# together, from when qemu listens); prints "<wall ns> <cpu ns>".
run_gdb() {
  local count=$1 port
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  /usr/bin/time -f '%e %U %S' -o "$out/gdb_$count.time" bash -c "
    qemu-ppc -g $port '$elf' >/dev/null 2>&1 &
    qemu=\$!
    LC_ALL=C timeout -k 5 600 gdb-multiarch -batch -nx -iex 'set debuginfod enabled off' -iex 'set confirm off' \
      -iex 'set tcp connect-timeout 20' -ex 'target remote 127.0.0.1:$port' -ex 'break *md5_transform' \
      -ex continue -ex \"python [gdb.execute('stepi', to_string=True) for _ in range($count)]\" \
      -ex 'info registers pc' -ex kill '$elf' >'$out/gdb_$count.txt' 2>&1
    kill -9 \$qemu 2>/dev/null; wait \$qemu 2>/dev/null; true"
  grep -q '^pc ' "$out/gdb_$count.txt" || { echo "gdb did not step: see $out/gdb_$count.txt" >&2; exit 1; }
  times_ns "$out/gdb_$count.time"
}

read -r ours_short_wall ours_short_cpu writes_short <<<"$(run_ours 1)"
read -r ours_long_wall ours_long_cpu writes_long <<<"$(run_ours $((steps + 1)))"
read -r dual_short_wall dual_short_cpu dual_writes_short <<<"$(run_ours 1 mpc5516)"
read -r dual_long_wall dual_long_cpu dual_writes_long <<<"$(run_ours $((steps + 1)) mpc5516)"
read -r gdb_short_wall gdb_short_cpu <<<"$(run_gdb 1)"
read -r gdb_long_wall gdb_long_cpu <<<"$(run_gdb $((steps + 1)))"
awk -v n="$steps" -v osw="$ours_short_wall" -v olw="$ours_long_wall" -v osc="$ours_short_cpu" -v olc="$ours_long_cpu" \
  -v gsw="$gdb_short_wall" -v glw="$gdb_long_wall" -v gsc="$gdb_short_cpu" -v glc="$gdb_long_cpu" \
  -v ws="$writes_short" -v wl="$writes_long" -v before="$before_writes" \
  -v dsw="$dual_short_wall" -v dlw="$dual_long_wall" -v dsc="$dual_short_cpu" -v dlc="$dual_long_cpu" \
  -v dws="$dual_writes_short" -v dwl="$dual_writes_long" '
  function rate(long, short) { return n / ((long - short > 0 ? long - short : 1) / 1e9) }
  BEGIN {
  printf "steps: %d from md5_transform (MD5 fixture, -O0)\n", n
  printf "ZdbPPCw STEPFOR, simulated parallel cable, default desktop: %.0f steps/s wall, %.0f steps/s of CPU time\n",
         rate(olw, osw), rate(olc, osc)
  printf "gdb-multiarch stepi on qemu-ppc: %.0f steps/s wall, %.0f steps/s of CPU time (gdb and qemu)\n",
         rate(glw, gsw), rate(glc, gsc)
  printf "ratio (ZdbPPCw / gdb+qemu, goal: at least 1): %.2f wall, %.2f CPU time\n",
         rate(olw, osw) / rate(glw, gsw), rate(olc, osc) / rate(glc, gsc)
  writes = (wl - ws) / n
  printf "port writes per step: %.0f (before: %d; %.3f of before, goal: at most 0.25)\n", writes, before, writes / before
  dual = (dwl - dws) / n
  printf "MPC5516: %.0f steps/s wall, %.0f steps/s of CPU time; port writes per step: %.0f, %.2f of the MPC5554'"'"'s (goal: at most 1)\n",
         rate(dlw, dsw), rate(dlc, dsc), dual, dual / writes
}'
