#!/usr/bin/env bash
# The simulated e200 cores against qemu-ppc on the same -O2 guest program (bench/sim_workload.c), in one
# run: guest instructions per second of `zdbsim run` on the MPC5554 (e200z6, Book E), on the MPC5516's
# e200z1 (Book E, and the same program made VLE by bench/vle_from_booke.py) and e200z0 (the VLE build),
# and of qemu-ppc on the Book E build; each by wall time and by CPU time, the best of three, with start-up
# taken out by subtracting a 10-round run (a difference inside the runs' spread is said to be
# unmeasurable, never printed); the ratios, the rates against the MPC5554's 132 M/s, and host
# instructions per guest instruction of `zdbsim run` (valgrind, on the 10-round run).
# The program keeps what it writes on pages apart from its code (bench/sim_workload.ld): qemu-ppc
# retranslates a page of code on every store to it. qemu-ppc runs the program directly; its final trap
# ends it with signal 5, taken as the normal end (no core file). The guest instruction count of qemu-ppc
# is checked against the simulator's on the 10-round run (qemu-ppc -singlestep, one log line each).
# Usage: bench/sim_core_compare.sh [build folder] [rounds]   (default rounds: 4000)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
rounds="${2:-4000}"
zdbsim="$build/bin/zdbsim"
cmake --build "$build" --target zdbsim >/dev/null
out="$build/bench"
mkdir -p "$out"
fixtures="$root/tests/fixtures/sim"
export LINK_SCRIPT="$root/bench/sim_workload.ld"

# The Book E and VLE builds of the program with `rounds` rounds: <name>.elf and <name>_vle.elf.
build_guest() {
  local name="$1" n="$2"
  "$fixtures/build.sh" "$root/bench/sim_workload.c" "$out/$name.elf" -O2 -DROUNDS="$n"
  powerpc-linux-gnu-gcc -mcpu=powerpc -mbig-endian -ffreestanding -fno-pic -fno-pie -fno-builtin -msdata=none \
    -O2 -DROUNDS="$n" -S -o "$out/$name.s" "$root/bench/sim_workload.c"
  python3 "$root/bench/vle_from_booke.py" "$out/$name.s" "$out/${name}_vle.s"
  powerpc-linux-gnu-as -mvle -o "$out/${name}_vle.o" "$out/${name}_vle.s"
  powerpc-linux-gnu-as -mvle -o "$out/crt0_vle.o" "$root/bench/sim_workload_crt0_vle.s"
  powerpc-linux-gnu-ld -T "$LINK_SCRIPT" -z max-page-size=4096 --no-warn-rwx-segments --build-id=none \
    -o "$out/${name}_vle.elf" "$out/crt0_vle.o" "$out/${name}_vle.o"
}
build_guest sim_workload "$rounds"
build_guest sim_workload_small 10
"$fixtures/build.sh" "$root/bench/sim_workload.c" "$out/sim_workload_qemu.elf" -O2 -DROUNDS="$((rounds * 10))"

# Guest instructions of one zdbsim run (it ends at the final trap) and the result words it left.
# A core is named device/index: mpc5516/1 is the MPC5516's Z0.
run_ours() { "$zdbsim" run --max 100000000000 --device "${1%/*}" --core "${1#*/}" "${@:2}"; }
guest_count() {
  run_ours "$1" "$2" 2>&1 >/dev/null | sed -n 's/.*stopped by trap after \([0-9]*\) instructions.*/\1/p'
}
# The program's four result words after a run.
results() {
  local at
  at=$(powerpc-linux-gnu-nm "$2" | awk '$3 == "result" { print $1 }')
  run_ours "$1" "$2" --dump "$at:16" 2>/dev/null | tail -1 | cut -d: -f2
}
# qemu-ppc ends at the final trap with SIGTRAP (exit status 133): the expected end.
run_qemu() {
  local rc=0
  (ulimit -c 0; exec qemu-ppc "$@") >/dev/null 2>&1 || rc=$?
  [ "$rc" -eq 133 ] || { echo "qemu-ppc ended with status $rc, not at the final trap" >&2; return 1; }
}
source "$root/bench/noise.sh"
# Wall and CPU time (user + system) of three runs, in nanoseconds: "<walls>|<cpus>", each a quoted list.
times_ns() {
  local walls=() cpus=() t0 t1 cpu
  for _ in 1 2 3; do
    t0=$(date +%s%N)
    cpu=$( { TIMEFORMAT='%3U %3S'; time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%.0f", ($1 + $2) * 1e9 }')
    t1=$(date +%s%N)
    walls+=($((t1 - t0))) cpus+=("$cpu")
  done
  echo "${walls[*]}|${cpus[*]}"
}
# The best of the long runs less the best of the short ones: "wall cpu" in nanoseconds, each "-" when
# the difference does not stand clear of the two sets' spread.
best_difference() {
  local short=($1) long=($2) d n
  read -r _ n <<<"$(difference_and_noise "$1" "$2")"
  d=$(( $(printf '%s\n' "${long[@]}" | sort -g | head -1) - $(printf '%s\n' "${short[@]}" | sort -g | head -1) ))
  awk -v d="$d" -v n="$n" 'BEGIN { if (d > 0 && d > n) print d; else print "-" }'
}
diff_ns() {
  local lw lc sw sc
  IFS='|' read -r lw lc <<<"$(times_ns "$@" "$long_elf")"
  IFS='|' read -r sw sc <<<"$(times_ns "$@" "$short_elf")"
  echo "$(best_difference "$sw" "$lw") $(best_difference "$sc" "$lc")"
}
# M instructions per second over what the long run did beyond the short one ("-" when unmeasured).
rate() { if [ "$2" = - ]; then echo -; else awk -v n="$1" -v ns="$2" 'BEGIN { printf "%.1f", n / ns * 1000 }'; fi; }
ratio() { if all_measured "$1" "$2"; then awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; else echo "cannot be measured"; fi; }
host_per_guest() {
  local host_i
  host_i=$(valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
             "$zdbsim" run --device "${1%/*}" --core "${1#*/}" "$2" 2>&1 >/dev/null |
           sed -n 's/.*I *refs: *\([0-9,]*\).*/\1/p' | tr -d ,)
  awk -v h="$host_i" -v n="$3" 'BEGIN { printf "%.1f", h / n }'
}

n=$(guest_count mpc5554/0 "$out/sim_workload.elf")
small_n=$(guest_count mpc5554/0 "$out/sim_workload_small.elf")
[ -n "$n" ] && [ -n "$small_n" ] || { echo "zdbsim did not reach the final trap of the guest program"; exit 1; }
extra=$((n - small_n))
# Every build and device does the same work: the same instruction counts and result words.
want_small="$(results mpc5554/0 "$out/sim_workload_small.elf")"
[ -n "$want_small" ] || { echo "no result words from the guest program"; exit 1; }
for dev_elf in mpc5516/0:sim_workload mpc5516/0:sim_workload_vle mpc5516/1:sim_workload_vle; do
  dev=${dev_elf%%:*} name=${dev_elf#*:}
  for size in "" _small; do
    elf="$out/${name/sim_workload/sim_workload$size}.elf"
    want=$([ -z "$size" ] && echo "$n" || echo "$small_n")
    got=$(guest_count "$dev" "$elf")
    [ "$got" = "$want" ] || { echo "$elf on $dev ran $got instructions, not $want"; exit 1; }
  done
  [ "$(results "$dev" "$out/${name/sim_workload/sim_workload_small}.elf")" = "$want_small" ] ||
    { echo "$name on $dev left other results"; exit 1; }
done
qemu_small_n=$(( $(set +o pipefail; ulimit -c 0
                   qemu-ppc -singlestep -d nochain,exec -D /dev/stdout "$out/sim_workload_small.elf" 2>/dev/null |
                   grep -c '^Trace') - 1 ))  # the last line is the final trap, which does not complete
[ "$qemu_small_n" = "$small_n" ] ||
  { echo "qemu-ppc ran $qemu_small_n instructions of the 10-round program, zdbsim $small_n"; exit 1; }

# qemu-ppc runs ten times as many rounds: a run as long as the simulator's would be lost in start-up.
long_elf="$out/sim_workload_qemu.elf" short_elf="$out/sim_workload_small.elf"
qemu_extra=$(( $(guest_count mpc5554/0 "$long_elf") - small_n ))
read -r qemu_wall qemu_cpu <<<"$(diff_ns run_qemu)"
echo "guest program: $out/sim_workload.elf ($rounds rounds, $n guest instructions; the 10-round run: $small_n," \
     "qemu-ppc counted $qemu_small_n; qemu-ppc's long run: $((qemu_extra + small_n)))"
echo "   M guest instructions/s by wall time and by CPU time (the steadier on a loaded machine), start-up taken out:"
qemu=$(rate "$qemu_extra" "$qemu_wall") qemu_c=$(rate "$qemu_extra" "$qemu_cpu")
echo "   qemu-ppc:                   $(figure %s "$qemu") (CPU $(figure %s "$qemu_c"))"
for run in "mpc5554/0:sim_workload:z6, Book E" "mpc5516/0:sim_workload:z1, Book E" "mpc5516/0:sim_workload_vle:z1, VLE" \
           "mpc5516/1:sim_workload_vle:z0, VLE"; do
  IFS=: read -r dev name kind <<<"$run"
  long_elf="$out/$name.elf" short_elf="$out/${name/sim_workload/sim_workload_small}.elf"
  read -r wall cpu <<<"$(diff_ns run_ours "$dev")"
  ours=$(rate "$extra" "$wall") ours_c=$(rate "$extra" "$cpu")
  printf '   zdbsim run (%s, %s): %s (CPU %s); / qemu-ppc %s (CPU %s); / MPC5554 (132 M/s) %s (CPU %s)\n' \
    "$dev" "$kind" "$(figure %s "$ours")" "$(figure %s "$ours_c")" "$(ratio "$ours" "$qemu")" "$(ratio "$ours_c" "$qemu_c")" \
    "$(ratio "$ours" 132)" "$(ratio "$ours_c" 132)"
  echo "      host instructions per guest instruction (valgrind, 10 rounds, start-up included):" \
    "$(host_per_guest "$dev" "$short_elf" "$small_n")"
done
