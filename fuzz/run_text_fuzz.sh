#!/usr/bin/env bash
# Builds the text-layer fuzz harness (command lines, numbers, INI files) and runs it.
# Usage: fuzz/run_text_fuzz.sh [seconds] [extra libFuzzer options...]   (default 300 seconds)
source "$(dirname "$0")/fuzz_common.sh"
seconds="${1:-300}"
shift || true
fuzz_build text text_layer_fuzz zdb_shell zdb_platform
cp "$root"/data/*.DEF "$root"/data/*.DSK "$corpus/"
printf 'bf.w 100,200=ab ; fill\n' > "$corpus/line1"
printf 'go %%101 @17 0x1F -$10 1FH\n' > "$corpus/line2"
fuzz_run text_layer_fuzz "$seconds" -max_len=4096 "$@"
