#!/usr/bin/env bash
# The store's dump files of every ELF program under tests/ (and of any program named after the build
# folders), written by one build's bench_elf_load_probe and by another's, compared byte for byte: a
# change to how the store keeps its records must not change what it answers.
# Usage: bench/load_dump_compare.sh BEFORE_BUILD AFTER_BUILD [more ELF files...]
#   (a build folder, or a bench_elf_load_probe program itself; a folder's probe is built first)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 2 ] || { echo "usage: $0 BEFORE_BUILD AFTER_BUILD [more ELF files...]" >&2; exit 2; }
probe_of() {
  if [ -d "$1" ]; then
    ninja -C "$1" bench_elf_load_probe >/dev/null
    echo "$(cd "$1" && pwd)/bench/bench_elf_load_probe"
  else
    echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
  fi
}
before="$(probe_of "$1")"
after="$(probe_of "$2")"
shift 2
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

programs=()
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] && programs+=("$f")
done < <(find "$root/tests" -type f -print0 | sort -z)
programs+=("$@")
[ ${#programs[@]} -gt 0 ] || { echo "no ELF program found" >&2; exit 1; }

failed=0
for elf in "${programs[@]}"; do
  elf="$(cd "$(dirname "$elf")" && pwd)/$(basename "$elf")"
  for side in before after; do
    rm -rf "${work:?}/$side"
    mkdir -p "$work/$side"
    probe=$before
    [ $side = after ] && probe=$after
    (cd "$work/$side" && "$probe" dump "$elf" >stdout.txt 2>stderr.txt) || echo "load failed" >>"$work/$side/stderr.txt"
  done
  files=$(cd "$work/before" && ls | sort | tr '\n' ' ')
  if [ "$files" != "$(cd "$work/after" && ls | sort | tr '\n' ' ')" ]; then
    echo "DIFFERENT files: $elf"
    failed=1
    continue
  fi
  bytes=0 different=()
  for f in $files; do
    cmp -s "$work/before/$f" "$work/after/$f" || different+=("$f")
    bytes=$((bytes + $(stat -c %s "$work/after/$f")))
  done
  if [ ${#different[@]} -eq 0 ]; then
    echo "same: ${elf#"$root"/} ($(wc -w <<<"$files") files, $bytes bytes)"
  else
    echo "DIFFERENT: ${elf#"$root"/}: ${different[*]}"
    failed=1
  fi
done
[ $failed = 0 ] && echo "every dump is byte for byte the same" || { echo "some dumps differ" >&2; exit 1; }
