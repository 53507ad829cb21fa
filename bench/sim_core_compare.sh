#!/usr/bin/env bash
# The simulated e200 core against qemu-ppc on the same -O2 guest program (bench/sim_workload.c), in
# one run: guest instructions per second of each (best of three wall times), their ratio, the
# simulator's rate against the MPC5554's 132 M/s, and host instructions per guest instruction of
# `zdbsim run` (valgrind, on a shorter run of the same program).
# Usage: bench/sim_core_compare.sh [build folder] [rounds]   (default rounds: 400)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
rounds="${2:-400}"
zdbsim="$build/bin/zdbsim"
ninja -C "$build" zdbsim >/dev/null
out="$build/bench"
mkdir -p "$out"
elf="$out/sim_workload.elf"
small="$out/sim_workload_small.elf"
"$root/tests/fixtures/sim/build.sh" "$root/bench/sim_workload.c" "$elf" -O2 -DROUNDS="$rounds"
"$root/tests/fixtures/sim/build.sh" "$root/bench/sim_workload.c" "$small" -O2 -DROUNDS=10

# Guest instructions of one zdbsim run (it ends at the final trap).
guest_count() {
  "$zdbsim" run --device mpc5554 "$1" 2>&1 >/dev/null |
    sed -n 's/.*stopped by trap after \([0-9]*\) instructions.*/\1/p'
}
# Best wall time in nanoseconds of three runs of a command (its exit status is not ours to judge:
# qemu-ppc ends the program on the trap with SIGTRAP).
best_ns() {
  local best=0
  for _ in 1 2 3; do
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    local d=$((t1 - t0))
    if [ "$best" -eq 0 ] || [ "$d" -lt "$best" ]; then best=$d; fi
  done
  echo "$best"
}
rate() { awk -v n="$1" -v ns="$2" 'BEGIN { printf "%.1f", n / ns * 1000 }'; } # M instructions/s

n=$(guest_count "$elf")
[ -n "$n" ] || { echo "zdbsim did not reach the final trap of $elf"; exit 1; }
ours_ns=$(best_ns "$zdbsim" run --device mpc5554 "$elf")
qemu_ns=$(best_ns qemu-ppc "$elf")
ours=$(rate "$n" "$ours_ns")
qemu=$(rate "$n" "$qemu_ns")
echo "guest program: $elf ($rounds rounds, $n guest instructions)"
echo "   zdbsim run (mpc5554): $ours M guest instructions/s ($((ours_ns / 1000000)) ms)"
echo "   qemu-ppc:             $qemu M guest instructions/s ($((qemu_ns / 1000000)) ms)"
echo "   zdbsim / qemu-ppc:    $(awk -v a="$ours" -v b="$qemu" 'BEGIN { printf "%.3f", a / b }')"
echo "   zdbsim / MPC5554 (132 M/s): $(awk -v a="$ours" 'BEGIN { printf "%.2f", a / 132 }')"

small_n=$(guest_count "$small")
host_i=$(valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
           "$zdbsim" run --device mpc5554 "$small" 2>&1 >/dev/null |
         sed -n 's/.*I *refs: *\([0-9,]*\).*/\1/p' | tr -d ,)
echo "   host instructions per guest instruction (valgrind, $small_n guest instructions):" \
     "$(awk -v h="$host_i" -v n="$small_n" 'BEGIN { printf "%.1f", h / n }') (start-up included)"
