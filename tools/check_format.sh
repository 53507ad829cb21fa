#!/usr/bin/env bash
# The house format (.clang-format) on the lines changed since the merge base with main (on main: since the
# last commit's parent), in the working tree; lines nobody changed are never judged. Prints what clang-format would change and fails when anything.
# Usage: check_format.sh [base]   (else $ZDB_FORMAT_BASE, else main, else origin/main); run inside the repository.
set -euo pipefail
cd "$(git rev-parse --show-toplevel)"
base="${1:-${ZDB_FORMAT_BASE:-}}"
if [ -z "$base" ]; then
  for b in main origin/main; do
    if git rev-parse --verify -q "$b^{commit}" >/dev/null; then base=$b; break; fi
  done
fi
# A checkout with no main to compare with (a clone of one branch under another name) has no changed lines.
[ -n "$base" ] || { echo "check_format: no main to compare with, no changed lines judged (set ZDB_FORMAT_BASE)" >&2; exit 0; }
since=$(git merge-base HEAD "$base") || { echo "check_format: $base and HEAD share no history" >&2; exit 2; }
# On main itself (or a branch with no commit of its own) the merge base is HEAD, and only uncommitted lines
# would count: judge the last commit too, so what lands on main is judged there as well.
if [ "$since" = "$(git rev-parse HEAD)" ] && git rev-parse --verify -q HEAD^ >/dev/null; then since=$(git rev-parse HEAD^); fi
binary=$(command -v clang-format-14 || command -v clang-format) || { echo "check_format: clang-format missing" >&2; exit 2; }
# Sources written elsewhere keep their own layout.
# git clang-format's exit status says nothing here: a diff in its output is the verdict.
out=$(git clang-format --binary "$binary" --diff "$since" -- . ':(exclude)tests/fixtures')
if ! grep -q '^diff --git' <<<"$out"; then exit 0; fi
echo "$out"
echo "check_format: the lines above, changed since $(git rev-parse --short "$since"), are not in the house format" \
     "(git clang-format $since fixes them)" >&2
exit 1
