#!/usr/bin/env bash
# The generated ELF/DWARF harness (fuzz/elf_dwarf_gen.h builds each program from the input), every reader
# registered. Its inputs are choices, not files: it starts from a few byte runs.
# Usage: fuzz/run_elf_dwarf_gen_fuzz.sh [seconds] [extra libFuzzer options...]   (default 600 seconds)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
shift || true
exec "$root/fuzz/run_reader_fuzz.sh" elf_dwarf_gen "$seconds" "$root"/tests/fixtures/fuzz/gen_* -- -max_len=16384 "$@"
