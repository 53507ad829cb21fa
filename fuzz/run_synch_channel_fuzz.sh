#!/usr/bin/env bash
# The remote run-control channel harness (SYNCH datagrams built from the input).
# Usage: fuzz/run_synch_channel_fuzz.sh [seconds] [extra libFuzzer options...]   (default 600 seconds)
source "$(dirname "$0")/fuzz_common.sh"
seconds="${1:-600}"
shift || true
fuzz_build synch synch_channel_fuzz zdb_shell zdb_platform
cp "$root"/tests/fixtures/fuzz/gen_* "$corpus/"
fuzz_run synch_channel_fuzz "$seconds" -max_len=4096 "$@"
