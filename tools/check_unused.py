#!/usr/bin/env python3
"""Fails when a product function is never called.

A name declared in a product header that occurs at most twice in all sources (tests, bench and fuzz
included) is only its declaration and definition. A function defined without a prototype (an inline
function of a header, a file-local function or template of a .cpp, which the compiler does not warn of
when it is a template or inline) whose name occurs once is only its definition. Overrides are called by
their base class; ALLOWED names are reached otherwise.
Usage: check_unused.py ROOT
"""
import collections
import re
import subprocess
import sys
from pathlib import Path

PRODUCT = ["platform", "shell", "links", "ppc", "isa", "debuginfo", "readers", "windows", "commands", "programmer", "apps", "sim"]

# name: why it stays though nothing here calls it
ALLOWED = {
    # Specified behaviour whose caller is not wired yet.
    "colours_changed": "Flshw colour menu item",
    "memory_window_hint_text": "memory window hint popup",
    "show_for": "map viewer opened for a variables window",
    "release_debug_info_silently": "code window destruction at shutdown",
    "find_file_long": "file lookup for long names",
    "format_real": "the settings and text routines' named interface",
    **{f"{op}_ini_{kind}_{n}": "twin of a settings routine under its second name"
       for op in ("read", "write") for kind in ("string", "integer", "bool") for n in (1, 2)},
    "construct": "called by std::allocator_traits",
}

SKIP_DIRS = {"build", ".git", "fixtures"}
SOURCE_SUFFIXES = (".cpp", ".h", ".inc", ".c")


def tags(root, kinds):
    """(name, file, line, text) of each tag of the given ctags kinds in the product folders."""
    folders = [f for f in PRODUCT if (root / f).is_dir()]
    if not folders:
        return []
    out = subprocess.run(["ctags", "-R", "--languages=C++", "--langmap=C++:+.h+.inc", f"--kinds-C++={kinds}",
                          "-x", "--_xformat=%N\t%F\t%n\t%C"] + folders,
                         cwd=root, capture_output=True, text=True, check=True).stdout
    return [tuple(parts) for parts in (line.split("\t", 3) for line in out.splitlines()) if len(parts) == 4]


def declarations(root):
    """(name, header, line, text) of each function prototype in a product header."""
    return [t for t in tags(root, "p") if t[1].endswith(".h")]


def definitions(root):
    """(name, file, line, text) of each named function body in the product (lambdas have none)."""
    return [t for t in tags(root, "f") if not t[0].startswith("__anon") and t[0] != "main"]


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

    def skipped(name, text):
        return name.startswith(("operator", "~")) or name in allowed or re.search(r"\b(override|final)\b", text)

    for name, header, line, text in sorted(declarations(root), key=lambda d: (d[1], int(d[2]))):
        if skipped(name, text) or (name, header) in seen:
            continue
        if words[name] <= 2:
            seen.add((name, header))
            yield f"{header}:{line}: {name} is declared but never called"
    for name, path, line, text in sorted(definitions(root), key=lambda d: (d[1], int(d[2]))):
        if skipped(name, text) or (name, path) in seen:
            continue
        if words[name] <= 1:
            seen.add((name, path))
            yield f"{path}:{line}: {name} is defined but never called"


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    found = list(problems(root))
    for p in found:
        print(p)
    if found:
        print(f"{len(found)} functions are never called: remove them, or name them in ALLOWED with why.")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
