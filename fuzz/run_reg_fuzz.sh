#!/usr/bin/env bash
# The .REG reader harness, seeded from the shipped register blocks. Usage: fuzz/run_reg_fuzz.sh [seconds] [libFuzzer options...]
set -euo pipefail
source "$(dirname "$0")/fuzz_common.sh"
seconds="${1:-600}"
shift || true
FUZZ_EXTRA_LIBS="$(pkg-config --libs libusb-1.0)" fuzz_build reg reg_file_fuzz zdb_windows zdb_shell zdb_platform
cp "$root"/data/*.reg "$corpus"/ 2>/dev/null || true
fuzz_run reg_file_fuzz "$seconds" "$@"
