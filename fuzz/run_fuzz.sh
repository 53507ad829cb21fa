#!/usr/bin/env bash
# Builds the ELF/DWARF fuzz harness and runs it from the fixtures.
# Usage: fuzz/run_fuzz.sh [seconds] [extra libFuzzer options...]   (default 600 seconds)
source "$(dirname "$0")/fuzz_common.sh"
seconds="${1:-600}"
shift || true
FUZZ_EXTRA_LIBS="$(pkg-config --libs libusb-1.0)" fuzz_build elf elf_dwarf_fuzz \
  zdb_readers zdb_debuginfo zdb_isa zdb_ppc zdb_links zdb_shell zdb_platform
cp "$root"/tests/fixtures/elf/*.elf "$corpus/"
fuzz_run elf_dwarf_fuzz "$seconds" -max_len=65536 -rss_limit_mb=2048 "$@"
