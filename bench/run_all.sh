#!/usr/bin/env bash
# Builds and runs every benchmark program once, with inputs they make themselves, then the comparison
# scripts that run an outside tool on the same job. Configures the build folder first when it is new
# (as scripts/test does) and builds only what the benchmarks run. Exits non-zero when any program
# aborts or fails.
# Usage: bench/run_all.sh [build folder]   (default: build; CMAKE_BUILD_PARALLEL_LEVEL sets the build jobs)
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
fi
build="$(cd "$build" && pwd)"
targets=(zdbsim zdbsim_d2xx ZdbPPCw Flshw)
for src in "$root"/bench/*.cpp; do targets+=("bench_$(basename "$src" .cpp)"); done
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "${targets[@]}" || exit 1
failed=()
for src in "$root"/bench/*.cpp; do
  name="bench_$(basename "$src" .cpp)"
  # Probes the comparison script runs itself (under valgrind, or with a program and the simulated board).
  [ "$name" = bench_elf_load_probe ] || [ "$name" = bench_load_at_rest ] && continue
  echo "== $name"
  if ! "$build/bench/$name" --benchmark_min_time=0.2 2>&1 | tee "$build/bench/$name.txt" ||
    grep -q "ERROR OCCURRED" "$build/bench/$name.txt"; then
    failed+=("$name")
  fi
done
for script in "$root"/bench/*_compare.sh; do
  echo "== $(basename "$script")"
  bash "$script" "$build" || failed+=("$(basename "$script")")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
echo "every benchmark ran"
