#!/usr/bin/env python3
"""Writes a C program shaped like real firmware and builds it for PowerPC with DWARF 2.

Many units; functions with parameters, locals and nested blocks whose names repeat across functions and
units; structures, unions, enums, arrays and typedefs shared through one header; file statics of the same
name in several units. The output depends only on the arguments (fixed seed, no absolute paths in the
debug information).

Usage: gen_large_elf.py OUTPUT.elf [functions] [statements per function]
"""
import os
import random
import subprocess
import sys

out = os.path.abspath(sys.argv[1])
functions = int(sys.argv[2]) if len(sys.argv) > 2 else 1200
statements = int(sys.argv[3]) if len(sys.argv) > 3 else 30
per_file = 30
work = out + ".src"
os.makedirs(work, exist_ok=True)
here = os.path.dirname(os.path.abspath(__file__))
ld = os.path.join(here, "..", "tests", "fixtures", "elf", "ram.ld")
rng = random.Random(5554)

PARAMS = ["p", "len", "idx", "flags", "mode", "ch", "cfg", "dev", "arg", "size"]
LOCALS = ["i", "j", "k", "n", "tmp", "ret", "status", "count", "val", "sum", "off", "mask", "err", "state"]
SCALARS = ["int", "unsigned int", "short", "unsigned char", "long", "u32", "s16", "u8"]

header = """typedef unsigned int u32;
typedef short s16;
typedef unsigned char u8;
enum dev_state { DEV_IDLE, DEV_BUSY, DEV_ERROR, DEV_SLEEP };
enum chan_mode { CH_OFF = 0, CH_RX = 1, CH_TX = 2, CH_BOTH = 3 };
struct list_node { struct list_node *next; struct list_node *prev; u32 key; };
struct fifo { u8 data[32]; u32 head; u32 tail; enum dev_state state; };
struct config { u32 baud; u8 parity; u8 stop; s16 gain[4]; struct fifo rx; struct fifo tx; };
union word { u32 w; s16 h[2]; u8 b[4]; };
struct device { const char *name; struct config cfg; union word regs[8]; struct list_node link;
                enum chan_mode mode; int (*handler)(struct device *, int); };
typedef struct device device_t;
typedef int matrix_t[4][4];
struct packet { u8 hdr[4]; union word crc; struct { u8 kind; u8 len; } meta; u8 payload[64]; };
extern volatile u32 system_ticks;
extern device_t devices[4];
"""

sources = []
file_count = (functions + per_file - 1) // per_file
for f in range(file_count):
    path = os.path.join(work, "unit%03d.c" % f)
    first, last = f * per_file, min((f + 1) * per_file, functions)
    with open(path, "w") as c:
        c.write('#include "common.h"\n')
        # The same file statics in every unit.
        c.write("static int state;\nstatic u8 buf[64];\nstatic struct fifo queue;\nstatic const u32 table[16] = {%s};\n"
                % ", ".join(str(rng.randrange(1000)) for _ in range(16)))
        c.write("int unit%d_calls;\nmatrix_t unit%d_gain;\n" % (f, f))
        for n in range(first, last):
            params = rng.sample(PARAMS, rng.randint(2, 4))
            ptypes = {p: rng.choice(SCALARS) for p in params}
            ptypes[params[0]] = rng.choice(["struct device *", "struct fifo *", "union word *", "struct packet *"])
            c.write("%sint fn%d(%s)\n{\n" % ("static " if n % 5 == 4 else "", n,
                                             ", ".join("%s %s" % (ptypes[p], p) for p in params)))
            locs = rng.sample(LOCALS, rng.randint(5, 9))
            for v in locs:
                c.write("  %s %s = %d;\n" % (rng.choice(SCALARS), v, rng.randrange(100)))
            c.write("  struct config local_cfg;\n  union word w;\n  u8 scratch[8];\n")
            for k in range(statements):
                a, b = rng.choice(locs), rng.choice(locs)
                r = rng.randrange(6)
                if r == 0:
                    c.write("  %s += table[(%s + %d) & 15] ^ buf[%d];\n" % (a, b, k, k & 63))
                elif r == 1:
                    c.write("  if (%s > %d) %s = %s - 1; else state++;\n" % (a, k, b, a))
                elif r == 2:
                    c.write("  w.w = %s; scratch[%d] = w.b[%d];\n" % (a, k & 7, k & 3))
                elif r == 3:
                    c.write("  local_cfg.gain[%d] = (s16)%s;\n" % (k & 3, b))
                elif r == 4:
                    c.write("  queue.data[%d] = (u8)(%s + unit%d_gain[%d][%d]);\n" % (k & 31, a, f, k & 3, (k >> 2) & 3))
                else:
                    c.write("  %s = %s * %d + system_ticks;\n" % (a, b, k + 1))
                if k % 10 == 5:
                    inner = rng.sample(LOCALS[:6], 2)
                    c.write("  {\n    int %s = %s;\n    u32 %s = (u32)%s;\n" % (inner[0] + "_in", a, inner[1] + "_in", b))
                    c.write("    for (%s_in = 0; %s_in < 4; %s_in++) %s += %s_in;\n  }\n"
                            % (inner[0], inner[0], inner[0], a, inner[1]))
            c.write("  unit%d_calls++;\n  return %s + scratch[0] + w.b[1] + local_cfg.gain[0];\n}\n"
                    % (f, locs[0]))
    sources.append("unit%03d.c" % f)
with open(os.path.join(work, "common.h"), "w") as h:
    h.write(header)
with open(os.path.join(work, "start.c"), "w") as c:
    c.write('#include "common.h"\nvolatile u32 system_ticks;\ndevice_t devices[4];\n'
            "int main(void) { return 0; }\nvoid _start(void) { main(); for (;;) ; }\n")
sources.append("start.c")

# The fixtures' RAM script, with room for a program this large.
ld_big = out + ".ld"
with open(ld) as src, open(ld_big, "w") as dst:
    dst.write(src.read().replace("LENGTH = 256K", "LENGTH = 64M"))
cmd = ["powerpc-linux-gnu-gcc", "-O0", "-gdwarf-2", "-gstrict-dwarf", "-ffreestanding", "-nostdlib", "-static",
       "-fno-pie", "-no-pie", "-mno-sdata", "-fdebug-prefix-map=%s=." % work, "-Wl,--build-id=none",
       "-Wl,-z,max-page-size=0x100", "-Wl,--no-warn-rwx-segments", "-T", ld_big, "-o", out] + sources
subprocess.run(cmd, check=True, cwd=work)
