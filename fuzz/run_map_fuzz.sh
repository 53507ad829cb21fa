#!/usr/bin/env bash
# The map reader harness from its fixtures. Usage: fuzz/run_map_fuzz.sh [seconds] [extra libFuzzer options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
shift || true
exec "$root/fuzz/run_reader_fuzz.sh" map "$seconds" "$root"/tests/fixtures/map/*.map -- "$@"
