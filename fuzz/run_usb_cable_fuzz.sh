#!/usr/bin/env bash
# The USB cable harness. Usage: fuzz/run_usb_cable_fuzz.sh [seconds] [extra libFuzzer options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
shift || true
source "$root/fuzz/fuzz_common.sh"
usb_libs="$(pkg-config --libs libusb-1.0)"
FUZZ_EXTRA_LIBS="$usb_libs" fuzz_build usb usb_cable_fuzz zdb_links zdb_shell zdb_platform
# Seeds: what the simulated cable of each device answers to the harness's own steps.
ninja -C "$build" -j2 zdb_sim
clang++ -std=c++20 $flags -I"$root" "$root/fuzz/usb_cable_seeds.cpp" "$build/libzdb_links.a" "$build/libzdb_sim.a" \
  "$build/libzdb_shell.a" "$build/libzdb_platform.a" $usb_libs -o "$build/usb_cable_seeds"
"$build/usb_cable_seeds" "$corpus"
fuzz_run usb_cable_fuzz "$seconds" "$@"
