#!/usr/bin/env bash
# The programmer link harness (UDP and serial replies of a stand-alone programmer built from the input).
# Usage: fuzz/run_programmer_link_fuzz.sh [seconds] [extra libFuzzer options...]   (default 600 seconds)
source "$(dirname "$0")/fuzz_common.sh"
seconds="${1:-600}"
shift || true
FUZZ_EXTRA_LIBS="$(pkg-config --libs libusb-1.0)" fuzz_build programmer_link programmer_link_fuzz zdb_links zdb_shell zdb_platform
cp "$root"/tests/fixtures/fuzz/gen_* "$corpus/"
fuzz_run programmer_link_fuzz "$seconds" -max_len=4096 "$@"
