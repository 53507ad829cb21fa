#!/usr/bin/env bash
# The image reader harness from its fixtures. Usage: fuzz/run_image_fuzz.sh [seconds] [extra libFuzzer options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
shift || true
# The harness's recording fake of the target's block routines stands in for the library's (first wins).
ZDB_FUZZ_LDFLAGS="-Wl,--allow-multiple-definition" exec "$root/fuzz/run_reader_fuzz.sh" image "$seconds" "$root"/tests/fixtures/map/*.s19 "$root"/tests/fixtures/map/*.S19 -- "$@"
