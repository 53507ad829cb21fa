#!/usr/bin/env python3
"""Writes a large C program (many functions, long bodies) and builds it for PowerPC with DWARF 2.

Usage: gen_large_elf.py OUTPUT.elf [functions] [statements per function]
"""
import os
import subprocess
import sys

out = sys.argv[1]
functions = int(sys.argv[2]) if len(sys.argv) > 2 else 1200
statements = int(sys.argv[3]) if len(sys.argv) > 3 else 30
per_file = 100
work = out + ".src"
os.makedirs(work, exist_ok=True)
here = os.path.dirname(os.path.abspath(__file__))
ld = os.path.join(here, "..", "tests", "fixtures", "elf", "ram.ld")

sources = []
for f in range(0, functions, per_file):
    path = os.path.join(work, "gen%03d.c" % (f // per_file))
    with open(path, "w") as c:
        c.write("struct s%d { int a; short b[4]; struct s%d *next; };\n" % (f, f))
        c.write("static int table%d[16][8];\nint total%d;\n" % (f, f))
        for n in range(f, min(f + per_file, functions)):
            c.write("int fn%d(int x, struct s%d *p)\n{\n  int i = x, j = 0;\n" % (n, f))
            for k in range(statements):
                c.write("  j += table%d[(i + %d) & 15][%d] * (x ^ %d);\n" % (f, k, k & 7, k))
            c.write("  if (p) p->a = j;\n  total%d += j;\n  return j;\n}\n" % f)
    sources.append(path)
with open(os.path.join(work, "start.c"), "w") as c:
    c.write("void _start(void) { for (;;) ; }\n")
sources.append(os.path.join(work, "start.c"))

# The fixtures' RAM script, with room for a program this large.
ld_big = out + ".ld"
with open(ld) as src, open(ld_big, "w") as dst:
    dst.write(src.read().replace("LENGTH = 256K", "LENGTH = 64M"))
cmd = ["powerpc-linux-gnu-gcc", "-O0", "-gdwarf-2", "-gstrict-dwarf", "-ffreestanding", "-nostdlib", "-static",
       "-fno-pie", "-no-pie", "-mno-sdata", "-Wl,--build-id=none", "-Wl,-z,max-page-size=0x100",
       "-Wl,--no-warn-rwx-segments", "-T", ld_big, "-o", out] + sources
subprocess.run(cmd, check=True)
