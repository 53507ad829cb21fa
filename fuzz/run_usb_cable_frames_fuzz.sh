#!/usr/bin/env bash
# The USB cable harness whose replies are built as the cable's frames from the input.
# Usage: fuzz/run_usb_cable_frames_fuzz.sh [seconds] [extra libFuzzer options...]   (default 600 seconds)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
shift || true
source "$root/fuzz/fuzz_common.sh"
FUZZ_EXTRA_LIBS="$(pkg-config --libs libusb-1.0)" fuzz_build usb_frames usb_cable_frames_fuzz zdb_links zdb_shell zdb_platform
cp "$root"/tests/fixtures/fuzz/gen_* "$corpus/"
fuzz_run usb_cable_frames_fuzz "$seconds" -max_len=4096 "$@"
