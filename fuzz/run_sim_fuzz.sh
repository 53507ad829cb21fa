#!/usr/bin/env bash
# Builds the zdbsim loader fuzz harness (the simulator's ELF reader and memory-map check) with clang and runs it.
# Usage: fuzz/run_sim_fuzz.sh [seconds] [extra libFuzzer options...]   (default 600 seconds)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz-sim"  # a folder of its own, so the scripts run side by side
seconds="${1:-600}"
shift || true
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags -fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="$flags -fsanitize=fuzzer-no-link" >/dev/null
ninja -C "$build" -j3 zdb_sim zdb_platform
clang++ -std=c++20 $flags -fsanitize=fuzzer -I"$root" "$root/fuzz/zdbsim_loader_fuzz.cpp" \
  "$build/libzdb_sim.a" "$build/libzdb_platform.a" -o "$build/zdbsim_loader_fuzz"
corpus="$build/corpus"
mkdir -p "$corpus"
cp "$root"/tests/fixtures/elf/*.elf "$corpus/"
find "$root/tests/fixtures/sim" -name '*.elf' -exec cp {} "$corpus/" \; 2>/dev/null || true
cd "$build"
mkdir -p artifacts
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=1 \
  ./zdbsim_loader_fuzz -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$build/artifacts/" "$@" "$corpus" 2>&1 | tee "$build/fuzz.log"
