#!/usr/bin/env python3
"""Fails when a function declared in a product header is never called.

A declared name that occurs at most twice in all sources (tests, bench and fuzz included) is only its
declaration and definition. Overrides are called by their base class; ALLOWED names are reached otherwise.
Usage: check_unused.py ROOT
"""
import collections
import re
import subprocess
import sys
from pathlib import Path

PRODUCT = ["platform", "shell", "links", "ppc", "isa", "debuginfo", "readers", "windows", "programmer", "apps", "sim"]

# name: why it stays though nothing here calls it
ALLOWED = {
    # Specified behaviour whose caller is not wired yet.
    "colours_changed": "Flshw colour menu item",
    "memory_window_hint_text": "memory window hint popup",
    "show_for": "map viewer opened for a variables window",
    "release_debug_info_silently": "code window destruction at shutdown",
    "find_file_long": "file lookup for long names",
}

SKIP_DIRS = {"build", ".git", "fixtures"}
SOURCE_SUFFIXES = (".cpp", ".h", ".inc", ".c")


def declarations(root):
    """(name, header, line, text) of each function prototype in a product header."""
    folders = [f for f in PRODUCT if (root / f).is_dir()]
    if not folders:
        return []
    out = subprocess.run(["ctags", "-R", "--languages=C++", "--langmap=C++:+.h", "--kinds-C++=p",
                          "-x", "--_xformat=%N\t%F\t%n\t%C"] + folders,
                         cwd=root, capture_output=True, text=True, check=True).stdout
    found = []
    for line in out.splitlines():
        parts = line.split("\t", 3)
        if len(parts) == 4 and parts[1].endswith(".h"):
            found.append(tuple(parts))
    return found


def word_counts(root):
    words = collections.Counter()
    for path in root.rglob("*"):
        if not path.name.endswith(SOURCE_SUFFIXES) or SKIP_DIRS.intersection(path.relative_to(root).parts):
            continue
        if not path.is_file():
            continue
        words.update(re.findall(r"[A-Za-z_]\w*", path.read_text(errors="replace")))
    return words


def problems(root, allowed=ALLOWED):
    root = Path(root)
    words = word_counts(root)
    seen = set()
    for name, header, line, text in sorted(declarations(root), key=lambda d: (d[1], int(d[2]))):
        if name.startswith(("operator", "~")) or name in allowed or (name, header) in seen:
            continue
        if re.search(r"\b(override|final)\b", text):
            continue
        if words[name] <= 2:
            seen.add((name, header))
            yield f"{header}:{line}: {name} is declared but never called"


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    found = list(problems(root))
    for p in found:
        print(p)
    if found:
        print(f"{len(found)} declared functions are never called: remove them, or name them in ALLOWED with why.")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
