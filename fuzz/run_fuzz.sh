#!/usr/bin/env bash
# The ELF/DWARF harness (every reader registered) from the ELF fixtures, with clang (libFuzzer, ASan, UBSan).
# Usage: fuzz/run_fuzz.sh [seconds] [extra libFuzzer options...]   (default 600 seconds)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
shift || true
exec "$root/fuzz/run_reader_fuzz.sh" elf_dwarf "$seconds" "$root"/tests/fixtures/elf/*.elf -- "$@"
