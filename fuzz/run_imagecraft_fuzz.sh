#!/usr/bin/env bash
# The imagecraft reader harness from its fixtures. Usage: fuzz/run_imagecraft_fuzz.sh [seconds] [extra libFuzzer options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
shift || true
exec "$root/fuzz/run_reader_fuzz.sh" imagecraft "$seconds" "$root"/tests/fixtures/imagecraft/*.dbg -- "$@"
