#!/usr/bin/env bash
# Builds the ELF/DWARF fuzz harness with clang (libFuzzer, ASan, UBSan) and runs it from the fixtures.
# Usage: fuzz/run_fuzz.sh [seconds] [extra libFuzzer options...]   (default 600 seconds)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz-elf"  # a folder of its own, so the scripts run side by side
seconds="${1:-600}"
shift || true
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags -fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="$flags -fsanitize=fuzzer-no-link" >/dev/null
ninja -C "$build" -j3 zdb_readers zdb_debuginfo zdb_isa zdb_ppc zdb_links zdb_shell zdb_platform
clang++ -std=c++20 $flags -fsanitize=fuzzer -I"$root" "$root/fuzz/elf_dwarf_fuzz.cpp" \
  "$build/libzdb_readers.a" "$build/libzdb_debuginfo.a" "$build/libzdb_isa.a" "$build/libzdb_ppc.a" "$build/libzdb_links.a" \
  "$build/libzdb_shell.a" "$build/libzdb_platform.a" $(pkg-config --libs libusb-1.0) -o "$build/elf_dwarf_fuzz"
corpus="$build/corpus"
mkdir -p "$corpus"
cp "$root"/tests/fixtures/elf/*.elf "$corpus/"
cd "$build"
mkdir -p artifacts
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=1 \
  ./elf_dwarf_fuzz -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/artifacts/" \
  "$@" "$corpus" 2>&1 | tee "$build/fuzz.log"
