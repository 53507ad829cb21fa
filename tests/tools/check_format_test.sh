#!/usr/bin/env bash
# tools/check_format.sh on a small repository: a misformatted line nobody changed passes, a changed line in
# the house format passes, a changed misformatted line fails and is shown.
# Usage: check_format_test.sh <source dir>
set -euo pipefail
src=$(realpath "$1")
tmp=$(mktemp -d /tmp/zdb_format.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
git init -q -b main .
git config user.email t@localhost
git config user.name t
cp "$src/.clang-format" .
printf 'int old_one( int a ) {return a;}\n\nint kept(int a) { return a; }\n' >a.cpp
git add -A && git commit -qm base
git checkout -qb work
check() { bash "$src/tools/check_format.sh" >"$tmp/out" 2>&1; }

check || { echo "an untouched misformatted line failed the check:"; cat "$tmp/out"; exit 1; }
printf 'int added(int a) { return a + 1; }\n' >>a.cpp
git commit -qam good
check || { echo "a well-formatted change failed:"; cat "$tmp/out"; exit 1; }
printf 'int planted (int a){ return a+2; }\n' >>a.cpp
if check; then echo "a misformatted uncommitted line passed"; exit 1; fi
grep -q 'planted' "$tmp/out" || { echo "the failure does not show the line:"; cat "$tmp/out"; exit 1; }
git commit -qam bad
if check; then echo "a misformatted committed line passed"; exit 1; fi
if grep -q '^-int old_one' "$tmp/out"; then echo "an untouched line was judged:"; cat "$tmp/out"; exit 1; fi
# On main the last commit is judged: a misformatted one fails, and the next, well-formatted, passes.
git checkout -q main
printf 'int landed (int a){ return a+3; }\n' >>a.cpp
git commit -qam "landed on main"
if check; then echo "a misformatted commit on main passed"; exit 1; fi
grep -q 'landed' "$tmp/out" || { echo "the failure on main does not show the line:"; cat "$tmp/out"; exit 1; }
printf 'int next(int a) { return a + 4; }\n' >b.cpp
git add b.cpp && git commit -qm "next on main"
check || { echo "a well-formatted commit on main failed:"; cat "$tmp/out"; exit 1; }
echo "the format check judges changed lines only, on a branch and on main"
