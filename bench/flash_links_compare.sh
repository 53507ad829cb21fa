#!/usr/bin/env bash
# Flshw programming one image over every link of the simulated MPC5554, in one run: host seconds of PM
# alone (from its command line to its "Programmed." as the lines arrive, so CM's speed test and the start
# add nothing) and the host rate, and the same for PM and VM together, each the median of three runs,
# with the load average it was measured at. Goal: PM at 0.5 MB/s on every link (PM and VM together are shown against it too);
# with serial pacing on, within 1.5x of the line's own time at 115,200 baud for the bytes PM and VM move
# (ten bits a byte both ways, no gaps). The paced sender writes each frame whole, which the port sends
# at the line rate, and waits the line's time for it and for its reply.
# The goal names a load average of 10: a fourth argument (default 10; 0 for none) is the load the bench
# aims for. It adds busy loops while fewer processes than that are runnable and takes them away while
# more are, waits (at most three minutes) for the one-minute load average to rise near it, and prints
# beside each figure the load averages read while that link ran. A machine busier than the aim cannot
# be made quieter: the figures then say the load they were measured at.
# Usage: bench/flash_links_compare.sh [build folder] [KB, default 1024] [paced: 1 to time the paced line] [load]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
kb="${2:-1024}"
paced="${3:-0}"
aim="${4:-10}"
bin="$build/bin"
ninja -C "$build" Flshw zdbsim zdbsim_d2xx >/dev/null
work="$(mktemp -d /tmp/flash_links.XXXXXX)"
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
load1() { cut -d' ' -f1 /proc/loadavg; }
# Runnable processes, the mean of ten reads over a second (the count the load average follows).
runnable() {
  local sum=0 n
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    n=$(awk '/^procs_running/ { print $2 - 1 }' /proc/stat)  # less the awk that reads it
    sum=$((sum + n))
    sleep 0.1
  done
  echo $((sum / 10))
}
# One busy loop more or less each second, until the bench ends.
keep_load() {
  local loops=()
  trap 'kill "${loops[@]}" 2>/dev/null; exit 0' TERM
  while :; do
    local now
    now=$(runnable)
    if [ "$now" -lt "$aim" ]; then
      sh -c 'while :; do :; done' &
      loops+=($!)
    elif [ "$now" -gt $((aim + 1)) ] && [ ${#loops[@]} -gt 0 ]; then
      kill "${loops[-1]}" 2>/dev/null || true
      unset 'loops[-1]'
    fi
  done
}
if [ "$aim" != 0 ]; then
  keep_load &
  waited=0
  # Only a rise is waited for: busier than the aim, the machine is measured as it is.
  while [ $waited -lt 180 ] && awk -v l="$(load1)" -v a="$aim" 'BEGIN { exit !(l < 0.8 * a) }'; do
    sleep 5
    waited=$((waited + 5))
  done
  busier=$(awk -v l="$(load1)" -v a="$aim" 'BEGIN { if (l > 1.25 * a) print " (busier than the aim)" }')
  echo "== aiming for load $aim: load average $(cut -d' ' -f1-3 /proc/loadavg) after ${waited} s$busier"
fi
cd "$work"
head -c $((kb * 1024)) /dev/urandom > image.bin
srec_cat image.bin -binary -o image.s19 -address-length=4 -obs=32
qal="$root/data/Algorithms/Freescale_MPC5554_1x32x512k_Freescale_H7F_32_Driver.QAL"
printf 'CM %s 0\nSS image.s19\nEM\n' "$qal" > without.cfg
printf 'CM %s 0\nSS image.s19\nEM\nPM\nVM\n' "$qal" > with.cfg

# Host seconds of one Flshw run with the desktop lines given; a failed run stops the bench.
run() {
  local keys="$1"; shift
  rm -rf home && mkdir -m 700 home && printf '%b' "$keys" > home/CFLSHPPCZ.dsk
  local start end
  start=$(date +%s.%N)
  ZDB_HOME="$work/home" XDG_RUNTIME_DIR="$work/home" QT_QPA_PLATFORM=offscreen ZDB_SIM=mpc5554 \
    "$bin/Flshw" "$@" > out.txt 2>&1 || { echo "Flshw $* failed:" >&2; tail -5 out.txt >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
# The stamper runs ahead of everything else where it may, and is reading before Flshw starts: it opens the
# lines' pipe only once it is up, and Flshw cannot write into the pipe before then. A stamper started late
# or kept off the processor by a loaded host would take a short PM's lines in one read and stamp them alike.
stamper=""
if chrt -f 1 true 2>/dev/null; then stamper="chrt -f 1"; fi
# One PM+VM job, each output line stamped with the host seconds at which it arrived; prints the seconds of
# PM (its command line to "Programmed.") and of PM and VM (to "Verified."). A failed run stops the bench.
timed_job() {
  local keys="$1"; shift
  rm -rf home && mkdir -m 700 home && printf '%b' "$keys" > home/CFLSHPPCZ.dsk
  rm -f lines && mkfifo lines
  $stamper python3 -c 'import sys, time
with open(sys.argv[1], "rb") as f, open(sys.argv[2], "w") as out:
    for line in f: out.write("%.6f %s\n" % (time.monotonic(), line.decode(errors="replace").rstrip()))' lines out.txt &
  local stamping=$! status=0
  ZDB_HOME="$work/home" XDG_RUNTIME_DIR="$work/home" QT_QPA_PLATFORM=offscreen ZDB_SIM=mpc5554 \
    "$bin/Flshw" "$@" with.cfg > lines 2>&1 || status=$?
  wait "$stamping"
  [ "$status" = 0 ] || { echo "Flshw $* with.cfg failed:" >&2; tail -5 out.txt >&2; exit 1; }
  awk '/CMD>PM/ { p = $1 } /Programmed\./ { m = $1 } /CMD>VM/ { v = $1 } /Verified\./ { e = $1 }
       END { if (!p || !m || !v || !e) exit 1; printf "%.3f %.3f\n", m - p, (m - p) + (e - v) }' out.txt ||
    { echo "Flshw $* with.cfg did not program and verify:" >&2; tail -5 out.txt >&2; exit 1; }
}
# The median of three numbers.
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
# One link: the host time of PM, and of PM with VM, and their rates; each figure the median of three
# runs, with the load average at the end.
link() {
  local name="$1" keys="$2"; shift 2
  local times s=() t=() loads=("$(load1)")
  for _ in 1 2 3; do
    times=$(timed_job "$keys" "$@") || exit 1
    s+=("${times% *}")
    t+=("${times#* }")
    loads+=("$(load1)")
  done
  awk -v n="$name" -v s="$(median "${s[@]}")" -v t="$(median "${t[@]}")" -v kb="$kb" \
      -v load="$(printf '%s\n' "${loads[@]}" | sort -g | sed -n '1p;$p' | paste -sd-)" 'BEGIN { r = kb / 1024 / s; v = kb / 1024 / t;
      printf "%-30s PM %6.2f s %6.3f MB/s%s   PM+VM %6.2f s %6.3f MB/s%s   load %s\n", n, s, r, (r < 0.5) ? " (below 0.5)" : "",
        t, v, (v < 0.5) ? " (below 0.5)" : "", load }'
}

echo "== $kb KB image, PM, and PM with VM, over each link (host time, median of 3 runs; the lowest and highest one-minute load average read while the link ran)"
link "parallel cable" "" LPT1
link "USB cable, libusb" "" USB1
link "USB cable, D2XX library" "[PORT]\nD2XX_LIBRARY=$bin/libzdbsim_d2xx.so\n" INTERFACE=USBTETHERBOX PORT=USB1
link "programmer on USB" "" INTERFACE=VORTEXAMAX PORT=USB1

"$bin/zdbsim" programmer --device mpc5554 --udp 0 --pty "$work/com1" --lifetime 3600 > sim.txt &
for _ in $(seq 50); do grep -q '^pty' sim.txt 2>/dev/null && break; sleep 0.1; done
udp=$(sed -n 's/^udp 127.0.0.1://p' sim.txt)
link "programmer on UDP" "[PORT]\nUDP_LOCAL_PORT=0\nUDP_DEVICE_PORT=$udp\n" PORT=127.0.0.1
link "programmer on serial, unpaced" "[PORT]\nCOM1=$work/com1\nSERIAL_PACING=0\n" PORT=COM1
if [ "$paced" = 1 ]; then
  # The line's own time: ten bits a byte at 115,200 baud for the bytes PM and VM move both ways (a unit of
  # its own per run counts them, to it and from it). Over this programmer's commands that is far more than
  # the image twice: VM reads through JTAG frames.
  moved() {
    "$bin/zdbsim" programmer --device mpc5554 --pty "$work/com2" --lifetime 3600 > paced_sim.txt &
    local sim=$!
    for _ in $(seq 50); do grep -q '^pty' paced_sim.txt 2>/dev/null && break; sleep 0.1; done
    run "[PORT]\nCOM1=$work/com2\nSERIAL_PACING=1\n" PORT=COM1 "$1" > "$1.time" || exit 1
    kill "$sim"; wait "$sim" || true
    awk '/^serial bytes/ { print $4, $6 }' paced_sim.txt
  }
  # PM+VM is a run with them less one without, three of each: a difference inside their spread is no figure.
  source "$root/bench/noise.sh"
  short=() long=()
  for _ in 1 2 3; do
    r0=$(moved without.cfg); short+=("$(cat without.cfg.time)")
    r1=$(moved with.cfg); long+=("$(cat with.cfg.time)")
  done
  read -r i0 o0 <<< "$r0"; read -r i1 o1 <<< "$r1"
  s=$(per_unit_or_dash "${short[*]}" "${long[*]}" 1)
  if [ "$s" = - ]; then
    printf '%-30s PM+VM %s\n' "programmer on serial, paced" "$(figure %s -)"
  else
    awk -v n="programmer on serial, paced" -v s="$s" -v kb="$kb" 'BEGIN { printf "%-30s PM+VM %8.2f s %8.3f MB/s\n", n, s, kb / 1024 / s }'
  fi
  awk -v kb="$kb" -v s="$s" -v i="$((i1 - i0))" -v o="$((o1 - o0))" 'BEGIN { b = i + o; line = b * 10 / 115200;
    printf "   PM+VM moved %d bytes (%d sent, %d received; %.1f per image byte); line time %.2f s\n",
      b, i, o, b / (kb * 1024), line;
    if (s != "-") printf "   paced / line %.2f (goal 1.5)\n", s / line }'
fi
