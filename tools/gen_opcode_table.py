#!/usr/bin/env python3
"""Derives the match and mask of every opcode table row from the GNU assembler.

Each row is assembled once with operands of its form; the form's operand fields are
then cleared (match) and every other bit is compared (mask).  Writes
isa/opcode_booke.inc and isa/opcode_vle.inc (or into --out DIR).
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import opcode_rows as R  # noqa: E402

AS = os.environ.get("PPC_AS", "powerpc-linux-gnu-as")
# The assembler's messages are parsed for "Error": keep them untranslated.
TOOL_ENV = dict(os.environ, LC_ALL="C")
OBJCOPY = os.environ.get("PPC_OBJCOPY", "powerpc-linux-gnu-objcopy")

D, A, B, C, ME = 0x03E00000, 0x001F0000, 0x0000F800, 0x000007C0, 0x0000003E
CRFD, CRFS, L, IMM16 = 0x03800000, 0x001C0000, 0x00200000, 0x0000FFFF
LI24, BD14, CRM, SPR, SPRG, E = 0x03FFFFFC, 0x0000FFFC, 0x000FF000, 0x001FF800, 0x00030000, 0x8000
CRFS3, RX, RY, OIM5, UI7, SD4 = 0x7, 0xF, 0xF0, 0x1F0, 0x7F0, 0xF00
BO16, BI16, BD8, BD24, BO32, BI32, BD15 = 0x400, 0x300, 0xFF, 0x01FFFFFE, 0x00300000, 0x000F0000, 0xFFFE
CRD32, SCI8, I16A, I16L, LI20, D8 = 0x00600000, 0x7FF, 0x03E007FF, 0x001F07FF, 0x001F7FFF, 0xFF

# form -> (operand fields, operands that the assembler accepts for one instance)
FORMS = {
    0: (0, ""), 151: (0, ""),
    1: (D | A | B, "3,4,5"), 2: (D | A | IMM16, "3,4,5"), 3: (D | A, "3,4"), 4: (D | A | B, "3,4,5"),
    5: (D | A | IMM16, "3,4,5"), 6: (LI24, "."), 7: (D | A | BD14, "12,2,."), 8: (D | A, "12,2"),
    9: (CRFD | L | A | B, "1,0,3,4"), 10: (CRFD | L | A | IMM16, "1,0,3,5"),
    11: (CRFD | L | A | IMM16, "1,0,3,5"), 12: (D | A, "3,4"), 13: (D | A | B, "1,2,3"),
    19: (A | B, "3,4"), 20: (D | A | IMM16, "3,8(4)"), 24: (CRFD | CRFS, "1,2"), 25: (CRFD, "1"),
    26: (D, "3"), 28: (D | SPR, "3,8"), 29: (CRM | D, "0x80,3"), 30: (D | A | B, "5"),
    33: (SPR | D, "8,3"), 34: (D | A | B | C | ME, "3,4,5,6,7"), 35: (D | A | B | C | ME, "3,4,5,6,7"),
    36: (D | A | B, "3,4,5"), 37: (D | A | B, "4,3,4"), 38: (D | A | IMM16, "4,3,5"),
    39: (D | A | IMM16, "3,4,5"), 40: (D | A | IMM16, "3,8(4)"), 41: (D | A | B, "3,4,5"),
    44: (D | IMM16, "3,5"), 45: (BD14, "."), 46: (A | BD14, "2,."), 47: (CRFS | BD14, "cr1,."),
    48: (A, "2"), 49: (D | A | B, "1,2"), 50: (D | SPRG, "3,1"), 51: (D | A | B, "3,4"),
    52: (D | A | B | C | ME, "3,4,8,4"), 54: (D | A | B | C | ME, "3,4,5"),
    55: (D | A | B | C | ME, "3,4,8,4"), 56: (D | A | B, "3,4,5"), 57: (A | B, "3,4"),
    58: (A | IMM16, "3,5"), 59: (CRFS, "cr1"), 60: (SPRG | D, "1,3"), 61: (D | A | B, "0,3,4"),
    62: (D | A | B | C, "3,4,5,2"), 63: (D, "1"), 64: (D | A | B, "3,4,5"), 65: (D | A | B, "3,4,5"),
    66: (D | A | B | CRFS3, "3,4,5,1"), 67: (D | A, "3,5"), 68: (D | A | B, "3,5,4"), 69: (D | B, "3,4"),
    70: (CRFD | A | B, "1,3,4"), 71: (D | A | B, "3,8(4)"), 72: (D | A | B, "3,8(4)"),
    73: (D | A | B, "3,8(4)"),
    127: (RX | RY, "3,4"), 128: (A | I16A, "3,5"), 129: (D | A | SCI8, "3,4,5"), 130: (RX | OIM5, "3,5"),
    131: (D | I16L, "3,5"), 132: (RX | OIM5, "3,5"), 133: (BD24, "."), 134: (BD8, "."),
    135: (BO32 | BI32 | BD15, "1,2,."), 136: (BO16 | BI16 | BD8, "1,2,."), 137: (CRD32 | A | SCI8, "1,3,5"),
    138: (A | I16A, "3,5"), 139: (D | A | B, "1,2,3"), 140: (RX, "3"), 141: (RX | RY | SD4, "3,4(4)"),
    142: (D | A | D8, "3,8(4)"), 143: (D | LI20, "3,5"), 144: (RX | UI7, "3,5"), 145: (RX | RY, "3,8"),
    146: (RX | RY, "8,3"), 147: (D | A | SCI8, "3,4,5"), 148: (D | SPR, "3,0x10"), 149: (SPR | D, "0x10,3"),
    150: (E, "1"),
}

# Simplified mnemonics whose assembler syntax differs from the instance of their form.
OPERANDS = {"LMW": "30,8(4)", "STMW": "30,8(4)", "E_LMW": "30,8(4)", "E_STMW": "30,8(4)",
            "CMPW": "1,3,4", "CMPLW": "1,3,4", "CMPWI": "1,3,5", "CMPLWI": "1,3,5"}

SHORT_FORMS = {127, 130, 132, 134, 136, 140, 141, 144, 145, 146, 151}


def source_line(name, form):
    ops = OPERANDS.get(name, FORMS[form][1])
    return f" {name.lower()} {ops}".rstrip()


def assemble(lines, flags, vle):
    """Assembles each line at its own 4-byte slot; returns (words, failed line indexes)."""
    with tempfile.TemporaryDirectory() as tmp:
        src, obj, binf = (os.path.join(tmp, n) for n in ("a.s", "a.o", "a.bin"))
        failed = set()
        while True:
            text = [' .section .text,"axv"' if vle else " .text"]
            for i in range(len(lines)):
                text.append(f" .org {i * 4}")
                text.append(" .long 0" if i in failed else lines[i])
            with open(src, "w") as f:
                f.write("\n".join(text) + "\n")
            p = subprocess.run([AS, *flags, src, "-o", obj], capture_output=True, text=True, env=TOOL_ENV,
                               stdin=subprocess.DEVNULL)
            bad = {(int(m.group(1)) - 2) // 2 for m in re.finditer(r":(\d+): Error", p.stderr)}
            if p.returncode == 0 and not bad:
                break
            if not bad - failed:
                raise SystemExit(p.stderr)
            failed |= bad
        subprocess.run([OBJCOPY, "-O", "binary", "-j", ".text", obj, binf], check=True, env=TOOL_ENV,
                       stdin=subprocess.DEVNULL)
        data = open(binf, "rb").read()
    words = [int.from_bytes(data[i * 4:i * 4 + 4].ljust(4, b"\0"), "big") for i in range(len(lines))]
    return words, failed


def derive(rows, vle):
    todo = [(i, n, f) for i, (n, f, g) in enumerate(rows) if n not in R.OWN_VALUES]
    lines = [source_line(n, f) for _, n, f in todo]
    flags = ["-mvle"] if vle else ["-me500"]
    words, failed = assemble(lines, flags, vle)
    if failed:  # e200 instructions that the e500 dialect lacks
        again = [lines[k] for k in sorted(failed)]
        w2, f2 = assemble(again, ["-many"] if not vle else ["-mvle", "-many"], vle)
        if f2:
            raise SystemExit("not assembled: " + ", ".join(again[k] for k in sorted(f2)))
        for k, w in zip(sorted(failed), w2):
            words[k] = w
    out = {}
    for (i, n, f), w in zip(todo, words):
        fields = FORMS[f][0]
        if f in SHORT_FORMS:
            w >>= 16
        mask = 0xFFFFFFFF & ~fields & R.OWN_MASKS.get(n, 0xFFFFFFFF)
        out[i] = (w & mask, mask)
    for i, (n, f, g) in enumerate(rows):
        if n in R.OWN_VALUES:
            out[i] = R.OWN_VALUES[n]
    return [(n, out[i][0], out[i][1], f, g) for i, (n, f, g) in enumerate(rows)]


def render(rows):
    lines = ["// Generated by tools/gen_opcode_table.py from the GNU assembler; do not edit."]
    for n, m, k, f, g in rows:
        lines.append(f'{{"{n}", 0x{m:08X}u, 0x{k:08X}u, {f}, \'{g}\'}},')
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap.add_argument("--out", default=os.path.join(here, "isa"))
    args = ap.parse_args()
    booke = derive(R.book_e_rows(), False)
    known = {r[0]: r for r in booke}
    vle_rows = R.vle_rows()
    vle_only = [r for r in vle_rows if r[2] == "V" or r[0] == "SE_ILLEGAL"]
    derived = {r[0]: r for r in derive(vle_only, True)}
    vle = [known[n] if n in known else derived[n] for n, f, g in vle_rows]
    os.makedirs(args.out, exist_ok=True)
    for name, rows in (("opcode_booke.inc", booke), ("opcode_vle.inc", vle)):
        with open(os.path.join(args.out, name), "w") as f:
            f.write(render(rows))


if __name__ == "__main__":
    main()
