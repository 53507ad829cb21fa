#!/usr/bin/env bash
# Builds the zdbsim loader fuzz harness (the simulator's ELF reader and memory-map check) and runs it.
# Usage: fuzz/run_sim_fuzz.sh [seconds] [extra libFuzzer options...]   (default 600 seconds)
source "$(dirname "$0")/fuzz_common.sh"
seconds="${1:-600}"
shift || true
fuzz_build sim zdbsim_loader_fuzz zdb_sim zdb_platform
cp "$root"/tests/fixtures/elf/*.elf "$corpus/"
fuzz_run zdbsim_loader_fuzz "$seconds" -max_len=65536 -rss_limit_mb=2048 "$@"
