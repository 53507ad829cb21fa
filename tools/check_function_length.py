#!/usr/bin/env python3
"""Fails on a product function longer than LONGEST lines, from its first line to its closing brace.

The functions that were already longer are listed in KNOWN with the length they had: one of them may
shrink but not grow, and once it is split (or gone) its entry must go too, so the list only shrinks.
Usage: check_function_length.py ROOT
"""
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_layers  # noqa: E402

LONGEST = 100
PRODUCT = ["platform", "shell", "links", "ppc", "isa", "debuginfo", "readers", "windows", "commands", "programmer", "apps", "sim"]

# (file, function): the lines it had when this check came. Split one, then drop or lower its entry.
KNOWN = {
    ("apps/zdbsim/programmer_cmd.cpp", "programmer_command"): 142,
    ("sim/e200_exec.cpp", "op31"): 153,
    ("links/forms/Tconnectiondialog1.cpp", "Tconnectiondialog1"): 135,
    ("readers/dwarf_info.cpp", "walk_entries"): 107,
    ("sim/e200_run.cpp", "decode_booke"): 123,
    ("readers/dwarf_line.cpp", "run_opcodes"): 109,
    ("sim/e200_exec.cpp", "vle32"): 111,
    ("sim/e200_exec.cpp", "vle16"): 110,
    ("sim/e200_run.cpp", "exec_decoded"): 108,
    ("windows/forms/TDIS_CODE1.cpp", "TDIS_CODE1"): 110,
    ("programmer/algorithm.cpp", "keyword_line"): 105,
    ("sim/tap.cpp", "tck_run"): 104,
}


def lengths(root):
    """{(file, function): lines} of every function defined in the product, the longest of a name's
    overloads in one file."""
    folders = [f for f in PRODUCT if (root / f).is_dir()]
    if not folders:
        return {}
    out = subprocess.run(["ctags", "-R", "--languages=C++", "--langmap=C++:+.h+.inc", "--kinds-C++=f", "--fields=+ne",
                          "-x", "--_xformat=%N\t%F\t%n\t%{end}"] + folders,
                         cwd=root, capture_output=True, text=True, check=True).stdout
    found = {}
    for line in out.splitlines():
        parts = line.split("\t")
        if len(parts) != 4 or not parts[3].isdigit():
            continue
        name, path, first, last = parts
        key = (path, name)
        found[key] = max(found.get(key, 0), int(last) - int(first) + 1)
    return found


def problems(root, known=None):
    known = KNOWN if known is None else known
    found = lengths(Path(root))
    for (path, name), n in sorted(found.items()):
        if n <= LONGEST:
            continue
        was = known.get((path, name))
        if was is None:
            yield f"{path}: {name} has {n} lines, more than {LONGEST}: split it"
        elif n > was:
            yield f"{path}: {name} grew from {was} to {n} lines: split it"
    for (path, name), was in sorted(known.items()):
        n = found.get((path, name), 0)
        if n <= LONGEST:
            yield f"{path}: {name} is no longer over {LONGEST} lines: drop it from KNOWN"
        elif n < was:
            yield f"{path}: {name} shrank from {was} to {n} lines: lower its entry in KNOWN"


if __name__ == "__main__":
    sys.exit(check_layers.run_check(problems, "function length problem(s)"))
