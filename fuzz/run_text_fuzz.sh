#!/usr/bin/env bash
# Builds the text-layer fuzz harness (command lines, numbers, INI files) with clang and runs it.
# Usage: fuzz/run_text_fuzz.sh [seconds] [extra libFuzzer options...]   (default 300 seconds)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz-text"  # a folder of its own, so the scripts run side by side
seconds="${1:-300}"
shift || true
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags -fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="$flags -fsanitize=fuzzer-no-link" >/dev/null
ninja -C "$build" -j3 zdb_shell zdb_platform
clang++ -std=c++20 $flags -fsanitize=fuzzer -I"$root" "$root/fuzz/text_layer_fuzz.cpp" \
  "$build/libzdb_shell.a" "$build/libzdb_platform.a" -o "$build/text_layer_fuzz"
corpus="$build/text_corpus"
mkdir -p "$corpus"
cp "$root"/data/*.DEF "$root"/data/*.DSK "$corpus/"
printf 'bf.w 100,200=ab ; fill\n' > "$corpus/line1"
printf 'go %%101 @17 0x1F -$10 1FH\n' > "$corpus/line2"
cd "$build"
mkdir -p artifacts
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=1 \
  ./text_layer_fuzz -max_total_time="$seconds" -max_len=4096 -timeout=10 -artifact_prefix="$build/artifacts/" "$@" "$corpus" 2>&1 | tee "$build/fuzz.log"
