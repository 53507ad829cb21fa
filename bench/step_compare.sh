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
# port writes of one step are printed against the MPC5554's (goal: at most 1). Each side runs three
# times; a difference that does not stand clear of the runs' spread is said to be unmeasurable, never
# printed (take more steps).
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

source "$root/bench/noise.sh"
# Three rounds of a 1-step and an N-step run of one side: "<short walls>|<long walls>|<short cpus>|
# <long cpus>|<short writes>|<long writes>", each a quoted list.
rounds() {
  local sw=() lw=() sc=() lc=() sx=() lx=() w c x
  for _ in 1 2 3; do
    read -r w c x <<<"$("$@" 1)"
    [ -n "$c" ] || exit 1
    sw+=("$w") sc+=("$c") sx+=("${x:-0}")
    read -r w c x <<<"$("$@" $((steps + 1)))"
    [ -n "$c" ] || exit 1
    lw+=("$w") lc+=("$c") lx+=("${x:-0}")
  done
  echo "${sw[*]}|${lw[*]}|${sc[*]}|${lc[*]}|${sx[*]}|${lx[*]}"
}
# Per step from rounds(): "<wall ns> <cpu ns> <writes>", each "-" inside the runs' spread.
per_step() {
  local sw lw sc lc sx lx
  IFS='|' read -r sw lw sc lc sx lx <<<"$1"
  echo "$(per_unit_or_dash "$sw" "$lw" "$steps") $(per_unit_or_dash "$sc" "$lc" "$steps") $(per_unit_or_dash "$sx" "$lx" "$steps")"
}
run_ours_5516() { run_ours "$1" mpc5516; }
# A failed run stops the bench.
ours_rounds=$(rounds run_ours) || exit 1
dual_rounds=$(rounds run_ours_5516) || exit 1
gdb_rounds=$(rounds run_gdb) || exit 1
read -r ow oc ox <<<"$(per_step "$ours_rounds")"
read -r dw dc dx <<<"$(per_step "$dual_rounds")"
read -r gw gc _ <<<"$(per_step "$gdb_rounds")"
rate() { if [ "$1" = - ]; then echo -; else awk -v ns="$1" 'BEGIN { printf "%.4f", 1e9 / ns }'; fi; }
ratio_of() { if all_measured "$1" "$2"; then awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; else echo "cannot be measured"; fi; }
echo "steps: $steps from md5_transform (MD5 fixture, -O0); an N-step run less a 1-step run, median of 3 runs each, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "ZdbPPCw STEPFOR, simulated parallel cable, default desktop: $(figure '%.0f steps/s' "$(rate "$ow")") wall, $(figure '%.0f steps/s' "$(rate "$oc")") of CPU time"
echo "gdb-multiarch stepi on qemu-ppc: $(figure '%.0f steps/s' "$(rate "$gw")") wall, $(figure '%.0f steps/s' "$(rate "$gc")") of CPU time (gdb and qemu)"
echo "ratio (ZdbPPCw / gdb+qemu, goal: at least 1): $(ratio_of "$gw" "$ow") wall, $(ratio_of "$gc" "$oc") CPU time"
echo "port writes per step: $(figure '%.0f' "$ox") (before: $before_writes; $(ratio_of "$ox" "$before_writes") of before, goal: at most 0.25)"
echo "MPC5516: $(figure '%.0f steps/s' "$(rate "$dw")") wall, $(figure '%.0f steps/s' "$(rate "$dc")") of CPU time; port writes per step: $(figure '%.0f' "$dx"), $(ratio_of "$dx" "$ox") of the MPC5554's (goal: at most 1)"
