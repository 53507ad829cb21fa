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

# form (operand_form's names) -> (operand fields, operands that the assembler accepts for one instance)
FORMS = {
    "none": (0, ""), "se_none": (0, ""), "rd_ra_rb": (D | A | B, "3,4,5"), "rd_ra_simm": (D | A | IMM16, "3,4,5"),
    "rd_ra": (D | A, "3,4"), "ra_rs_rb": (D | A | B, "3,4,5"), "ra_rs_uimm": (D | A | IMM16, "3,4,5"),
    "branch_li": (LI24, "."), "bo_bi_bd": (D | A | BD14, "12,2,."), "bo_bi": (D | A, "12,2"),
    "crfd_l_ra_rb": (CRFD | L | A | B, "1,0,3,4"), "crfd_l_ra_simm": (CRFD | L | A | IMM16, "1,0,3,5"),
    "crfd_l_ra_uimm": (CRFD | L | A | IMM16, "1,0,3,5"), "ra_rs": (D | A, "3,4"),
    "crbd_crba_crbb": (D | A | B, "1,2,3"), "ra0_rb": (A | B, "3,4"), "rd_d_ra": (D | A | IMM16, "3,8(4)"),
    "crfd_crfs": (CRFD | CRFS, "1,2"), "crfd": (CRFD, "1"), "rd": (D, "3"), "rd_spr": (D | SPR, "3,8"),
    "crm_rs": (CRM | D, "0x80,3"), "crb_all_three": (D | A | B, "5"), "spr_rs": (SPR | D, "8,3"),
    "ra_rs_sh_mb_me": (D | A | B | C | ME, "3,4,5,6,7"), "ra_rs_rb_mb_me": (D | A | B | C | ME, "3,4,5,6,7"),
    "ra_rs_sh": (D | A | B, "3,4,5"), "to_ra_rb": (D | A | B, "4,3,4"), "to_ra_simm": (D | A | IMM16, "4,3,5"),
    "rd_ra0_simm": (D | A | IMM16, "3,4,5"), "rd_d_ra0": (D | A | IMM16, "3,8(4)"),
    "rd_ra0_rb": (D | A | B, "3,4,5"), "rd_simm": (D | IMM16, "3,5"), "bd": (BD14, "."), "bi_bd": (A | BD14, "2,."),
    "crfs_bd": (CRFS | BD14, "cr1,."), "bi": (A, "2"), "crbd_crba": (D | A | B, "1,2"),
    "rd_sprg": (D | SPRG, "3,1"), "ra_rs_rs": (D | A | B, "3,4"), "ra_rs_n_b": (D | A | B | C | ME, "3,4,8,4"),
    "ra_rs_n": (D | A | B | C | ME, "3,4,5"), "ra_rs_b_n": (D | A | B | C | ME, "3,4,8,4"),
    "rd_rb_ra": (D | A | B, "3,4,5"), "ra_rb": (A | B, "3,4"), "ra_simm": (A | IMM16, "3,5"), "crfs": (CRFS, "cr1"),
    "sprg_rs": (SPRG | D, "1,3"), "ct_ra0_rb": (D | A | B, "0,3,4"), "rd_ra0_rb_crb": (D | A | B | C, "3,4,5,2"),
    "mo": (D, "1"), "rd_rb_uimm5": (D | A | B, "3,4,5"), "rd_ra_uimm5": (D | A | B, "3,4,5"),
    "rd_ra_rb_crfs": (D | A | B | CRFS3, "3,4,5,1"), "rd_simm5": (D | A, "3,5"),
    "rd_uimm5_rb": (D | A | B, "3,5,4"), "rd_rb": (D | B, "3,4"), "crfd_ra_rb": (CRFD | A | B, "1,3,4"),
    "rd_d2_ra0": (D | A | B, "3,8(4)"), "rd_d4_ra0": (D | A | B, "3,8(4)"), "rd_d8_ra0": (D | A | B, "3,8(4)"),
    "se_rx_ry": (RX | RY, "3,4"), "e_ra_si16": (A | I16A, "3,5"), "e_rd_ra_sci8": (D | A | SCI8, "3,4,5"),
    "se_rx_oim5": (RX | OIM5, "3,5"), "e_rd_ui16": (D | I16L, "3,5"), "se_rx_ui5": (RX | OIM5, "3,5"),
    "e_bd24": (BD24, "."), "se_bd8": (BD8, "."), "e_bo_bi_bd15": (BO32 | BI32 | BD15, "1,2,."),
    "se_bo_bi_bd8": (BO16 | BI16 | BD8, "1,2,."), "e_crfd_ra_sci8": (CRD32 | A | SCI8, "1,3,5"),
    "e_ra_ui16": (A | I16A, "3,5"), "e_crbd_crba_crbb": (D | A | B, "1,2,3"), "se_rx": (RX, "3"),
    "se_rz_sd4_rx": (RX | RY | SD4, "3,4(4)"), "e_rd_d8_ra0": (D | A | D8, "3,8(4)"),
    "e_rd_li20": (D | LI20, "3,5"), "se_rx_ui7": (RX | UI7, "3,5"), "se_rx_ary": (RX | RY, "3,8"),
    "se_arx_ry": (RX | RY, "8,3"), "e_ra_rs_sci8": (D | A | SCI8, "3,4,5"), "rd_dcrn": (D | SPR, "3,0x10"),
    "dcrn_rs": (SPR | D, "0x10,3"), "wrteei_e": (E, "1"),
}

# Simplified mnemonics whose assembler syntax differs from the instance of their form.
OPERANDS = {"LMW": "30,8(4)", "STMW": "30,8(4)", "E_LMW": "30,8(4)", "E_STMW": "30,8(4)",
            "CMPW": "1,3,4", "CMPLW": "1,3,4", "CMPWI": "1,3,5", "CMPLWI": "1,3,5"}

SHORT_FORMS = {"se_rx_ry", "se_rx_oim5", "se_rx_ui5", "se_bd8", "se_bo_bi_bd8", "se_rx", "se_rz_sd4_rx",
               "se_rx_ui7", "se_rx_ary", "se_arx_ry", "se_none"}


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
        lines.append(f'{{"{n}", 0x{m:08X}u, 0x{k:08X}u, operand_form::{f}, \'{g}\'}},')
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
