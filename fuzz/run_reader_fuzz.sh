#!/usr/bin/env bash
# Builds one reader harness (fuzz/<name>_fuzz.cpp) with clang (libFuzzer, ASan, UBSan) and runs it from
# the fixtures named after it. Called by the run_<name>_fuzz.sh scripts.
# Usage: fuzz/run_reader_fuzz.sh <name> <seconds> <seed files...> [-- extra libFuzzer options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
name="$1"; seconds="$2"; shift 2
seeds=(); while [ $# -gt 0 ] && [ "$1" != "--" ]; do seeds+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
build="$root/build-fuzz-readers"  # shared by the reader harnesses, apart from the other fuzz builds
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags -fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="$flags -fsanitize=fuzzer-no-link" >/dev/null
ninja -C "$build" -j2 zdb_readers zdb_debuginfo zdb_isa zdb_ppc zdb_links zdb_shell zdb_platform
clang++ -std=c++20 $flags -fsanitize=fuzzer -I"$root" "$root/fuzz/${name}_fuzz.cpp" \
  "$build/libzdb_readers.a" "$build/libzdb_debuginfo.a" "$build/libzdb_isa.a" "$build/libzdb_ppc.a" "$build/libzdb_links.a" \
  "$build/libzdb_shell.a" "$build/libzdb_platform.a" $(pkg-config --libs libusb-1.0) ${ZDB_FUZZ_LDFLAGS:-} \
  -o "$build/${name}_fuzz"
corpus="$build/${name}_corpus"
mkdir -p "$corpus" "$build/${name}_artifacts"
cp "${seeds[@]}" "$corpus/"
cd "$build"
# Two minutes of wall time before a unit counts as hung: a shared machine stalls every run at once.
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=1 \
  ./"${name}_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=120 -rss_limit_mb=2048 \
  -artifact_prefix="$build/${name}_artifacts/" "$@" "$corpus" 2>&1 | tee "$build/${name}_fuzz.log"
