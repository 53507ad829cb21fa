#!/usr/bin/env bash
# The srecord reader harness from its fixtures. Usage: fuzz/run_srecord_fuzz.sh [seconds] [extra libFuzzer options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
shift || true
exec "$root/fuzz/run_reader_fuzz.sh" srecord "$seconds" "$root"/tests/fixtures/map/*.s19 "$root"/tests/fixtures/map/*.S19 -- "$@"
