#!/usr/bin/env bash
# The update-file reader harness from the S-record fixtures. Usage: fuzz/run_update_file_fuzz.sh [seconds] [extra libFuzzer options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
shift || true
exec "$root/fuzz/run_reader_fuzz.sh" update_file "$seconds" "$root"/tests/fixtures/map/*.s19 "$root"/tests/fixtures/map/*.S19 -- "$@"
