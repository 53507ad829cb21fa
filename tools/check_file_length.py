#!/usr/bin/env python3
"""Fails on a source file longer than LONGEST lines.

The files that were already longer are listed in KNOWN with the lines they had: one of them may shrink
but not grow, and once it is split under the limit (or gone) its entry must go too, so the list only
shrinks. Sources written elsewhere (tests/fixtures) and build trees are not judged.
Usage: check_file_length.py ROOT
"""
import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_layers  # noqa: E402

LONGEST = 1000
SOURCES = (".cpp", ".h", ".c", ".cc", ".hpp", ".inc", ".py", ".sh", ".S", ".s", ".cmake")
NOT_JUDGED = ("tests/fixtures",)

# file: the lines it had when this check came. Split one under the limit, then drop its entry.
KNOWN = {
    "sim/e200_run.cpp": 1042,
    "tests/shell/e2e_run_stops_test.cpp": 1428,
    "tests/shell/e2e_shell_test.cpp": 2282,
}


def lengths(root):
    """{file: lines} of every source file under root."""
    found = {}
    for folder, dirs, files in os.walk(root):
        here = Path(folder)
        rel = here.relative_to(root).as_posix()
        if "CMakeCache.txt" in files or rel.startswith(NOT_JUDGED):
            dirs[:] = []  # a build tree, or sources written elsewhere
            continue
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        for f in files:
            if f.endswith(SOURCES) or f == "CMakeLists.txt":
                with open(here / f, "rb") as text:
                    found[(here / f).relative_to(root).as_posix()] = sum(1 for _ in text)
    return found


def problems(root, known=None):
    known = KNOWN if known is None else known
    found = lengths(Path(root))
    for path, n in sorted(found.items()):
        if n <= LONGEST:
            continue
        was = known.get(path)
        if was is None:
            yield f"{path} has {n} lines, more than {LONGEST}: split it"
        elif n > was:
            yield f"{path} grew from {was} to {n} lines: split it"
    for path in sorted(known):
        if found.get(path, 0) <= LONGEST:
            yield f"{path} is no longer over {LONGEST} lines: drop it from KNOWN"


if __name__ == "__main__":
    sys.exit(check_layers.run_check(problems, "file length problem(s)"))
