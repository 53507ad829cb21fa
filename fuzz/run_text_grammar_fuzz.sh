#!/usr/bin/env bash
# The command-language grammar harness (command lines and desktop files built from the input).
# Usage: fuzz/run_text_grammar_fuzz.sh [seconds] [extra libFuzzer options...]   (default 600 seconds)
source "$(dirname "$0")/fuzz_common.sh"
seconds="${1:-600}"
shift || true
fuzz_build text_grammar text_grammar_fuzz zdb_shell zdb_platform
cp "$root"/tests/fixtures/fuzz/gen_* "$corpus/"
fuzz_run text_grammar_fuzz "$seconds" -max_len=4096 "$@"
