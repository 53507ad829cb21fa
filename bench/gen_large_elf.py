#!/usr/bin/env python3
"""Writes a C program shaped like real firmware and builds it for PowerPC with DWARF 2.

Many units; functions with parameters, locals and nested blocks whose names repeat across functions and
units; structures, unions, enums, arrays and typedefs shared through one header; file statics of the same
name in several units. The output depends only on the arguments (fixed seed, no absolute paths in the
debug information).

With --firmware the program is laid out as firmware is: a boot word, code and constants in flash,
initialised data and a few RAM functions that run in RAM but load from flash (load and run addresses
differ), zeroed data in RAM, each in a segment of its own; every unit also has types of its own and
uses a few peripherals of a register-map header (registers as unions of a word and its bit fields),
and its functions take more parameters and locals.

Usage: gen_large_elf.py [--firmware] OUTPUT.elf [functions] [statements per function]
"""
import os
import random
import subprocess
import sys

args = sys.argv[1:]
firmware = "--firmware" in args
args = [a for a in args if a != "--firmware"]
out = os.path.abspath(args[0])
functions = int(args[1]) if len(args) > 1 else 1200
statements = int(args[2]) if len(args) > 2 else 30
per_file = 30
work = out + ".src"
os.makedirs(work, exist_ok=True)
here = os.path.dirname(os.path.abspath(__file__))
ld = os.path.join(here, "..", "tests", "fixtures", "elf", "ram.ld")

PARAMS = ["p", "len", "idx", "flags", "mode", "ch", "cfg", "dev", "arg", "size"]
FAULTS = ["NONE", "TIMEOUT", "OVERRUN", "UNDERRUN", "PARITY", "FRAMING", "NOISE", "BUSOFF", "PASSIVE", "ACK",
          "CRC", "STUFF", "FORM", "BIT0", "BIT1", "RANGE", "ALIGN", "ECC", "WDOG", "CLOCK", "LOCK", "LOWV", "HIGHV",
          "TEMP", "OPEN", "SHORT", "STUCK", "BUSY", "CONFIG", "STATE", "QUEUE", "DMA", "IRQ", "FLASH"]
MORE_LOCALS = ["rx", "tx", "lo", "hi", "prev", "next", "crc", "seq", "ack", "cnt", "pos", "lim", "tick", "word"]
SETTINGS = ["rate", "gain", "offset", "limit_lo", "limit_hi", "timeout", "retries", "filter", "window", "delay",
            "threshold", "scale", "bias", "period", "duty", "phase", "samples", "errors", "resets", "overruns",
            "drops", "peaks", "mean", "spread"]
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

# A register map as device headers give it: each register a union of the word and its bit fields.
PERIPHERALS = ["SIU", "EMIOS", "ETPU", "EDMA", "INTC", "EQADC", "DSPI", "ESCI", "FLEXCAN", "FMPLL", "PIT", "SWT",
               "ADC", "ECSM", "XBAR", "PBRIDGE"]


def periph_header(prng):
    # The interrupt controller's sources, one enumerator a vector, as device headers list them.
    sources = ["IRQ_%s_%d" % (prng.choice(PERIPHERALS), v) for v in range(300)]
    text = ["enum irq_source { %s };" % ", ".join("%s = %d" % (n, v) for v, n in enumerate(sources)),"typedef volatile unsigned int vuint32_t;", "typedef volatile unsigned short vuint16_t;",
            "typedef volatile unsigned char vuint8_t;"]
    for k, name in enumerate(PERIPHERALS):
        regs = []
        for r in range(prng.randint(3, 6)):
            widths, left = [], 32
            while left > 0:
                w = min(left, prng.choice([1, 1, 2, 3, 4, 8]))
                widths.append(w)
                left -= w
            # Some fields are reserved (unnamed); the first is always named.
            fields = " ".join("vuint32_t %s:%d;" % ("F%d" % i if i == 0 or prng.randrange(4) else "", w)
                              for i, w in enumerate(widths))
            regs.append("  union { vuint32_t R; struct { %s } B; } R%d%s;" % (fields, r, "[4]" if r == 2 else ""))
        text.append("struct %s_tag {\n%s\n};" % (name, "\n".join(regs)))
        text.append("#define %s (*(volatile struct %s_tag *)0x%08X)" % (name, name, 0xC3F80000 + k * 0x4000))
    return "\n".join(text) + "\n"


# The firmware layout: boot word, flash, and RAM whose initialised data and functions load from flash.
FIRMWARE_LD = """ENTRY(_start)
MEMORY
{
  BOOT  (rx)  : ORIGIN = 0x00000000, LENGTH = 4K
  FLASH (rx)  : ORIGIN = 0x00010000, LENGTH = 256M
  RAM   (rwx) : ORIGIN = 0x40000000, LENGTH = 64M
}
SECTIONS
{
  .rchw    : { KEEP(*(.rchw)) } > BOOT
  .text    : { *(.text .text.*) } > FLASH
  .rodata  : { *(.rodata .rodata.* .sdata2 .sdata2.*) } > FLASH
  .data    : { *(.data .data.* .sdata .sdata.*) } > RAM AT > FLASH
  .ramcode : ALIGN(0x100) { *(.ramcode) } > RAM AT > FLASH
  .bss     : { *(.sbss .sbss.* .bss .bss.* COMMON) } > RAM
  /DISCARD/ : { *(.eh_frame .note.* .gnu.attributes) }
}
"""


def unit_types_and_data(f, r):
    """The firmware unit's own types, its initialised data (in RAM, loaded from flash) and its context."""
    events = ["U%d_EVT_%d" % (f, e) for e in range(r.randint(5, 9))]
    text = "enum unit%d_event { %s };\n" % (f, ", ".join(events))
    # A unit's fault codes and its state machine's states: long enumerations, as drivers have them.
    faults = ["U%d_ERR_%s" % (f, n) for n in r.sample(FAULTS, r.randint(24, 32))]
    text += "enum unit%d_fault { %s };\n" % (f, ", ".join("%s = %d" % (e, 0x100 + i) for i, e in enumerate(faults)))
    states = ["U%d_ST_%d" % (f, e) for e in range(r.randint(16, 24))]
    text += "enum unit%d_state { %s };\n" % (f, ", ".join(states))
    # Its settings and statistics: a wide structure with a nested one per channel.
    fields = r.sample(SETTINGS, r.randint(14, 20))
    text += ("struct unit%d_chan { u32 base; unsigned short count; u8 prio; u8 flags; enum unit%d_state st; s16 offset; u8 map[4]; };\n"
             % (f, f))
    text += "struct unit%d_settings { %s struct unit%d_chan chan[4]; enum unit%d_fault last_fault; };\n" % (
        f, " ".join("%s %s;" % (r.choice(SCALARS), n) for n in fields), f, f)
    text += "struct unit%d_settings unit%d_settings;\n" % (f, f)
    text += "struct unit%d_ctx;\ntypedef void (*unit%d_cb)(struct unit%d_ctx *, u32);\n" % (f, f, f)
    text += ("struct unit%d_ctx { u32 id; enum irq_source irq; enum unit%d_event last; struct fifo *q; unsigned int prio:4, kind:4,"
             " busy:1, spare:23; s16 cal[3]; unit%d_cb cb; const char *tag; union word w;"
             " struct { u8 lo; u8 hi; } pair[2]; };\n" % (f, f, f))
    text += "typedef struct unit%d_ctx unit%d_ctx_t;\ntypedef const unit%d_ctx_t *unit%d_cref;\n" % (f, f, f, f)
    text += ('int unit%d_calls = %d;\nu32 unit%d_limits[4] = {%d, %d, %d, %d};\n'
             % ((f, f + 1, f) + tuple(r.randrange(1, 9999) for _ in range(4))))
    text += ('static unit%d_ctx_t unit%d_context = { %d, %d, %s, 0, 1, 2, 0, 0, { 1, 2, 3 }, 0, "u%d" };\n'
             % (f, f, f, f % 300, events[0], f))
    return text


def write_unit(c, f, r):
    """Unit f's functions, drawing from r; the firmware's draw more and use its types and registers."""
    first, last = f * per_file, min((f + 1) * per_file, functions)
    periphs = r.sample(PERIPHERALS, 5) if firmware else []
    c.write('#include "common.h"\n' + ('#include "periph.h"\n' if firmware else ""))
    # The same file statics in every unit.
    c.write("static int state;\nstatic u8 buf[64];\nstatic struct fifo queue;\nstatic const u32 table[16] = {%s};\n"
            % ", ".join(str(r.randrange(1000)) for _ in range(16)))
    c.write(unit_types_and_data(f, r) if firmware else "int unit%d_calls;\n" % f)
    c.write("matrix_t unit%d_gain;\n" % f)
    more = 1 if firmware else 0
    own_types = ["volatile u32", "const u8 *", "enum unit%d_event" % f] if firmware else []
    own_pointers = ["unit%d_ctx_t *" % f, "unit%d_cref" % f] if firmware else []
    for n in range(first, last):
        params = r.sample(PARAMS, r.randint(2 + 2 * more, 4 + 3 * more))
        ptypes = {p: r.choice(SCALARS + own_types) for p in params}
        ptypes[params[0]] = r.choice(["struct device *", "struct fifo *", "union word *", "struct packet *"]
                                     + own_pointers)
        ram = firmware and n % 40 == 7
        c.write("%s%sint fn%d(%s)\n{\n" % ("static " if n % 5 == 4 else "",
                                           '__attribute__((section(".ramcode"))) ' if ram else "", n,
                                           ", ".join("%s %s" % (ptypes[p], p) for p in params)))
        locs = r.sample(LOCALS, r.randint(5 + 3 * more, 9 + 4 * more))
        if firmware:
            locs += r.sample(MORE_LOCALS, r.randint(8, 12))
        for v in locs:
            c.write("  %s %s = %d;\n" % (r.choice(SCALARS), v, r.randrange(100)))
        c.write("  struct config local_cfg;\n  union word w;\n  u8 scratch[8];\n")
        if firmware:
            c.write("  unit%d_ctx_t *ctx = &unit%d_context;\n  static u32 hits;\n"
                    "  enum unit%d_state next_state = (enum unit%d_state)%d;\n" % (f, f, f, f, n & 7))
            reg = r.choice(periphs)
        for k in range(statements):
            a, b = r.choice(locs), r.choice(locs)
            kind = r.randrange(6 + more)
            if kind == 0:
                c.write("  %s += table[(%s + %d) & 15] ^ buf[%d];\n" % (a, b, k, k & 63))
            elif kind == 1:
                c.write("  if (%s > %d) %s = %s - 1; else state++;\n" % (a, k, b, a))
            elif kind == 2:
                c.write("  w.w = %s; scratch[%d] = w.b[%d];\n" % (a, k & 7, k & 3))
            elif kind == 3:
                c.write("  local_cfg.gain[%d] = (s16)%s;%s\n"
                        % (k & 3, b, " ctx->cal[%d] = %s;" % (k % 3, a) if firmware else ""))
            elif kind == 4:
                c.write("  queue.data[%d] = (u8)(%s + unit%d_gain[%d][%d]);\n" % (k & 31, a, f, k & 3, (k >> 2) & 3))
            elif kind == 5 and firmware:  # the plain program has no registers: its 5 is the last kind
                c.write("  %s.R%d.R = %s; %s = %s.R%d.B.F0;\n" % (reg, k % 2, a, b, reg, k % 2))
            else:
                c.write("  %s = %s * %d + system_ticks;\n" % (a, b, k + 1))
            if (k % 5 == 2) if firmware else (k % 10 == 5):
                inner = r.sample(LOCALS[:6], 2)
                c.write("  {\n    int %s = %s;\n    u32 %s = (u32)%s;\n" % (inner[0] + "_in", a, inner[1] + "_in", b))
                if firmware:
                    c.write("    s16 level_in = (s16)%s;\n    unit%d_settings.chan[%d].offset += level_in;\n" % (a, f, k & 3))
                c.write("    for (%s_in = 0; %s_in < 4; %s_in++) %s += %s_in;\n  }\n"
                        % (inner[0], inner[0], inner[0], a, inner[1]))
        c.write("%s  unit%d_calls++;\n  return %s + scratch[0] + w.b[1] + local_cfg.gain[0]%s;\n}\n"
                % ("  hits++;\n" if firmware else "", f, locs[0], " + ctx->prio" if firmware else ""))


rng = random.Random(5516 if firmware else 5554)
if firmware:
    with open(os.path.join(work, "periph.h"), "w") as h:
        h.write(periph_header(rng))
sources = []
for f in range((functions + per_file - 1) // per_file):
    with open(os.path.join(work, "unit%03d.c" % f), "w") as c:
        write_unit(c, f, rng)
    sources.append("unit%03d.c" % f)
with open(os.path.join(work, "common.h"), "w") as h:
    h.write(header)
with open(os.path.join(work, "start.c"), "w") as c:
    c.write('#include "common.h"\nvolatile u32 system_ticks;\ndevice_t devices[4];\n'
            "int main(void) { return 0; }\nvoid _start(void) { main(); for (;;) ; }\n")
    if firmware:
        c.write("extern void _start(void);\n"
                '__attribute__((section(".rchw"))) const u32 boot_word[2] = { 0x005A0000, (u32)_start };\n')
sources.append("start.c")

ld_out = out + ".ld"
with open(ld_out, "w") as dst:
    if firmware:
        dst.write(FIRMWARE_LD)
    else:
        # The fixtures' RAM script, with room for a program this large.
        with open(ld) as src:
            dst.write(src.read().replace("LENGTH = 256K", "LENGTH = 64M"))
# Firmware compilers of DWARF 2 name no columns.
cmd = ["powerpc-linux-gnu-gcc", "-O0", "-gdwarf-2", "-gstrict-dwarf"] + (["-gno-column-info"] if firmware else []) + [
       "-ffreestanding", "-nostdlib", "-static", "-fno-pie", "-no-pie", "-mno-sdata", "-fdebug-prefix-map=%s=." % work, "-Wl,--build-id=none",
       "-Wl,-z,max-page-size=0x100", "-Wl,--no-warn-rwx-segments", "-T", ld_out, "-o", out] + sources
subprocess.run(cmd, check=True, cwd=work)
