#!/usr/bin/env python3
"""Fails on an include that runs against the layering: a library including one above it, a Qt
header outside forms/ (and platform/qt), a header private to another folder, or the product including sim/ (only the programs' wiring
in apps/ reaches the simulator, through platform's back-end registry).

Order, top first: windows, programmer -> readers -> debuginfo -> isa -> ppc -> links -> shell -> platform.
A layer may include itself and any layer below it. sim/ includes platform/ only.
"""
import re
import sys
from pathlib import Path

ORDER = ["platform", "shell", "links", "ppc", "isa", "debuginfo", "readers", "windows"]
RANK = {name: i for i, name in enumerate(ORDER)}
RANK["programmer"] = RANK["windows"]  # beside windows: neither includes the other
ALLOWED = {name: {n for n in RANK if RANK[n] < RANK[name]} | {name} for name in RANK}
ALLOWED["windows"].discard("programmer")
ALLOWED["programmer"].discard("windows")
ALLOWED["sim"] = {"sim", "platform"}
# Headers only their own folder may include: the frame queue and its OnCE/JTAG operations are
# target access's own; the layers above call ppc/target_operations.h.
PRIVATE = {"ppc/interface_queue.h": "ppc", "ppc/once_jtag.h": "ppc"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^Q[A-Za-z]*$|^Qt[A-Za-z]*/")


def qt_allowed(rel: Path) -> bool:
    parts = rel.parts
    return "forms" in parts[1:-1] or parts[:2] == ("platform", "qt")


def problems(root: Path):
    for layer in ALLOWED:
        for path in sorted((root / layer).rglob("*")):
            if path.suffix not in (".h", ".cpp") or not path.is_file():
                continue
            rel = path.relative_to(root)
            text = path.read_text(encoding="utf-8", errors="replace")
            for n, line in enumerate(text.splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                kind, target = m.groups()
                where = f"{rel}:{n}: {line.strip()}"
                if kind == "<" and QT_HEADER.match(target) and not qt_allowed(rel):
                    yield f"{where}  -- Qt outside forms/"
                if kind == '"' and target in PRIVATE and layer != PRIVATE[target]:
                    yield f"{where}  -- private to {PRIVATE[target]}/"
                top = target.split("/", 1)[0]
                if kind == '"' and "/" in target and top in ALLOWED and top not in ALLOWED[layer]:
                    why = "the product includes sim/" if top == "sim" else f"{layer} may not include {top}"
                    yield f"{where}  -- {why}"


def main() -> int:
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    found = list(problems(root))
    for p in found:
        print(p)
    print(f"{len(found)} include(s) against the layering")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
