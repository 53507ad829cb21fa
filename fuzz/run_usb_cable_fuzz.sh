#!/usr/bin/env bash
# The USB cable harness. Usage: fuzz/run_usb_cable_fuzz.sh [seconds] [extra libFuzzer options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
shift || true
source "$root/fuzz/fuzz_common.sh"
FUZZ_EXTRA_LIBS="$(pkg-config --libs libusb-1.0)" fuzz_build usb usb_cable_fuzz zdb_links zdb_shell zdb_platform
# Seeds: what the simulated cable of each device answers to the harness's own steps (fuzz/usb_cable_seeds.cpp).
cp "$root"/tests/fixtures/usb_cable/sim_* "$corpus/"
fuzz_run usb_cable_fuzz "$seconds" "$@"
