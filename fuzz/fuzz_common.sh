# Shared by the fuzz scripts. Each builds with clang (libFuzzer, ASan, UBSan) in a folder of its own,
# build-fuzz-<name>, and keeps its log (fuzz.log) and findings (artifacts/) there, so they run side by side.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"

# fuzz_build NAME HARNESS LIBRARY... : builds the libraries (in link order) and links fuzz/HARNESS.cpp
# against them and $FUZZ_EXTRA_LIBS. Sets build and corpus.
fuzz_build() {
  local name="$1" harness="$2"
  shift 2
  build="$root/build-fuzz-$name"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$flags -fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="$flags -fsanitize=fuzzer-no-link" >/dev/null
  ninja -C "$build" -j2 "$@"
  local archives=()
  for lib in "$@"; do archives+=("$build/lib$lib.a"); done
  clang++ -std=c++20 $flags -fsanitize=fuzzer -I"$root" "$root/fuzz/$harness.cpp" "${archives[@]}" ${FUZZ_EXTRA_LIBS:-} \
    -o "$build/$harness"
  corpus="$build/corpus"
  mkdir -p "$corpus" "$build/artifacts"
}

# fuzz_run HARNESS SECONDS [libFuzzer options...] : runs it on the corpus for that long.
fuzz_run() {
  local harness="$1" seconds="$2"
  shift 2
  cd "$build"
  # A unit counts as hung after two minutes of wall time: on a shared machine every run stalls for
  # seconds at once, and a shorter limit ends them all with "timeouts" that replay in milliseconds.
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=1 \
    "./$harness" -max_total_time="$seconds" -timeout=120 -artifact_prefix="$build/artifacts/" "$@" "$corpus" 2>&1 |
    tee "$build/fuzz.log"
}
