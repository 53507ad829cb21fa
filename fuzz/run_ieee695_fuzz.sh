#!/usr/bin/env bash
# The ieee695 reader harness from its fixtures. Usage: fuzz/run_ieee695_fuzz.sh [seconds] [extra libFuzzer options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
shift || true
exec "$root/fuzz/run_reader_fuzz.sh" ieee695 "$seconds" "$root"/tests/fixtures/ieee695/*.695 -- "$@"
