#!/usr/bin/env bash
# The flash programmer's files harness (algorithm files and job scripts built from the input).
# Usage: fuzz/run_flash_files_fuzz.sh [seconds] [extra libFuzzer options...]   (default 600 seconds)
source "$(dirname "$0")/fuzz_common.sh"
seconds="${1:-600}"
shift || true
FUZZ_EXTRA_LIBS="$(pkg-config --libs libusb-1.0)" fuzz_build flash_files flash_files_fuzz zdb_programmer zdb_readers \
  zdb_debuginfo zdb_isa zdb_ppc zdb_links zdb_shell zdb_platform
cp "$root"/tests/fixtures/fuzz/gen_* "$corpus/"
fuzz_run flash_files_fuzz "$seconds" -max_len=8192 "$@"
