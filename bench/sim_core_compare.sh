#!/usr/bin/env bash
# The simulated e200 core against qemu-ppc on the same -O2 guest program (bench/sim_workload.c), in
# one run: guest instructions per second of each (best of three wall times, start-up taken out by
# subtracting a 10-round run), their ratio, the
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
run_ours() { "$zdbsim" run --device mpc5554 "$1" >/dev/null 2>&1; }
# qemu-ppc does not end on the final trap by itself: gdb-multiarch waits for it there and ends it.
run_qemu() {
  local port
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  qemu-ppc -g "$port" "$1" >/dev/null 2>&1 &
  local pid=$!
  LC_ALL=C timeout -k 5 120 gdb-multiarch -batch -nx -iex 'set debuginfod enabled off' -iex 'set confirm off' \
    -iex 'set tcp connect-timeout 20' -ex "target remote 127.0.0.1:$port" -ex continue -ex kill "$1" \
    >/dev/null 2>&1 || true
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
# Best wall time in nanoseconds of three runs.
best_ns() {
  local best=0 t0 t1 d
  for _ in 1 2 3; do
    t0=$(date +%s%N)
    "$@"
    t1=$(date +%s%N)
    d=$((t1 - t0))
    if [ "$best" -eq 0 ] || [ "$d" -lt "$best" ]; then best=$d; fi
  done
  echo "$best"
}
# M instructions per second over what the long run did beyond the short one.
rate() { awk -v n="$1" -v ns="$2" 'BEGIN { if (ns <= 0) ns = 1; printf "%.1f", n / ns * 1000 }'; }

n=$(guest_count "$elf")
small_n=$(guest_count "$small")
[ -n "$n" ] && [ -n "$small_n" ] || { echo "zdbsim did not reach the final trap of the guest program"; exit 1; }
extra=$((n - small_n))
ours_ns=$(( $(best_ns run_ours "$elf") - $(best_ns run_ours "$small") ))
qemu_ns=$(( $(best_ns run_qemu "$elf") - $(best_ns run_qemu "$small") ))
ours=$(rate "$extra" "$ours_ns")
qemu=$(rate "$extra" "$qemu_ns")
echo "guest program: $elf ($rounds rounds, $n guest instructions; the 10-round run: $small_n)"
echo "   zdbsim run (mpc5554): $ours M guest instructions/s"
echo "   qemu-ppc:             $qemu M guest instructions/s"
echo "   zdbsim / qemu-ppc:    $(awk -v a="$ours" -v b="$qemu" 'BEGIN { printf "%.3f", a / b }')"
echo "   zdbsim / MPC5554 (132 M/s): $(awk -v a="$ours" 'BEGIN { printf "%.2f", a / 132 }')"
host_i=$(valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
           "$zdbsim" run --device mpc5554 "$small" 2>&1 >/dev/null |
         sed -n 's/.*I *refs: *\([0-9,]*\).*/\1/p' | tr -d ,)
echo "   zdbsim host instructions per guest instruction (valgrind, 10 rounds, start-up included):" \
     "$(awk -v h="$host_i" -v n="$small_n" 'BEGIN { printf "%.1f", h / n }')"
