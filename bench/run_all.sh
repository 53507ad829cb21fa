#!/usr/bin/env bash
# Builds and runs every benchmark program once, with inputs they make themselves, then the comparison
# scripts that run an outside tool on the same job. Exits non-zero when any program aborts or fails.
# Usage: bench/run_all.sh [build folder]   (default: build; configure it first, e.g. with scripts/test)
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
cmake --build "$build" --parallel "$(nproc)" || exit 1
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
