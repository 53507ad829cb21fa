#!/usr/bin/env python3
"""Rewrites the Book E assembly gcc makes of a small C program as VLE, one instruction for one, so that
the VLE build of a guest program does the same work as the Book E one: D-form and branch instructions
take their e_ forms, the short ones whose registers and operands fit take their se_ forms, as a VLE
compiler would, and condition fields 4..7 move to free ones of 1..3 (VLE branches test CR0..CR3).
Anything it does not know stops it.
Usage: vle_from_booke.py <in.s> <out.s>"""
import re
import sys

SE_REGS = set(range(8)) | set(range(24, 32))  # the registers the 16-bit forms reach


def reg(text):
    text = text.strip()
    if text.startswith("r"):
        text = text[1:]
    return int(text)


def num(text):
    return int(text, 0)


def is_num(text):
    try:
        num(text)
        return True
    except ValueError:
        return False


BRANCHES = {"b": "e_b", "bl": "e_bl", "bdnz": "e_bdnz", "bdz": "e_bdz"}
# Condition: (branch if true, CR bit in the field).
CONDS = {"lt": (1, 0), "gt": (1, 1), "eq": (1, 2), "so": (1, 3), "ge": (0, 0), "le": (0, 1), "ne": (0, 2),
         "ns": (0, 3)}
D_FORMS = {"lwz": "e_lwz", "stw": "e_stw", "lbz": "e_lbz", "stb": "e_stb", "lhz": "e_lhz", "sth": "e_sth",
           "lha": "e_lha", "lwzu": "e_lwzu", "stwu": "e_stwu", "lbzu": "e_lbzu", "stbu": "e_stbu",
           "lhzu": "e_lhzu", "sthu": "e_sthu", "lhau": "e_lhau"}
SE_MEM = {"lwz": ("se_lwz", 4), "stw": ("se_stw", 4), "lbz": ("se_lbz", 1), "stb": ("se_stb", 1),
          "lhz": ("se_lhz", 2), "sth": ("se_sth", 2)}
# X forms (and their extended mnemonics) are VLE instructions as they stand.
KEEP = {"add", "subf", "mullw", "mulhw", "mulhwu", "divw", "divwu", "and", "andc", "or", "xor", "nor", "neg",
        "cmpw", "cmplw", "lwzx", "lbzx", "lhzx", "lhax", "stwx", "stbx", "sthx", "slw", "srw", "sraw",
        "srawi", "extsb", "extsh", "cntlzw", "mfcr", "mtcrf", "mtxer", "mfctr", "mflr", "mtlr", "tw", "isel",
        "add.", "subf.", "and.", "or.", "xor.", "neg."}


CR_USERS = {"cmpw", "cmplw", "cmpwi", "cmplwi"} | {"b" + c for c in CONDS}
FIELD_MAP = {}  # VLE branches test CR0..CR3 only: fields 4..7 move to ones the program leaves free


def field(text):
    n = reg(text.replace("cr", ""))
    return FIELD_MAP.get(n, n)


def plan_fields(instructions):
    used = set()
    for mn, ops in instructions:
        base = mn.rstrip("+-")
        o = [x.strip() for x in ops.split(",")] if ops else []
        if base in CR_USERS and len(o) >= (3 if base.startswith("cmp") else 2):
            used.add(reg(o[0].replace("cr", "")))
    free = [f for f in (1, 2, 3) if f not in used]
    for f in sorted(f for f in used if f > 3):
        if not free:
            raise ValueError("more than four condition fields in use")
        FIELD_MAP[f] = free.pop(0)


def convert(mn, ops, line):
    o = [x.strip() for x in ops.split(",")] if ops else []
    base = mn.rstrip("+-")
    if base in ("cmpw", "cmplw") and len(o) == 3:
        return f"{base} {field(o[0])},{o[1]},{o[2]}"
    if base in BRANCHES:
        return f"{BRANCHES[base]} {ops}"
    if base == "blr":
        return "se_blr"
    if base == "bctr":
        return "se_bctr"
    if base[0] == "b" and base[1:] in CONDS:
        crf, target = (0, o[0]) if len(o) == 1 else (field(o[0]), o[1])
        true, bit = CONDS[base[1:]]
        return f"e_bc {true},{4 * crf + bit},{target}"
    if base in KEEP:
        if base == "add" and reg(o[0]) == reg(o[1]) and {reg(o[0]), reg(o[2])} <= SE_REGS:
            return f"se_add {o[0]},{o[2]}"
        return f"{mn} {ops}"
    if base == "mr":
        if {reg(o[0]), reg(o[1])} <= SE_REGS:
            return f"se_mr {ops}"
        return f"mr {ops}"
    if base == "mtctr":
        return f"se_mtctr {ops}" if reg(o[0]) in SE_REGS else f"mtctr {ops}"
    if base == "li":
        if is_num(o[1]) and 0 <= num(o[1]) <= 127 and reg(o[0]) in SE_REGS:
            return f"se_li {ops}"
        return f"e_li {ops}"
    if base == "lis":
        return f"e_lis {ops}"
    if base in ("addi", "la"):
        if base == "la":
            m = re.fullmatch(r"(.*)\((\w+)\)", o[1])
            o = [o[0], m.group(2), m.group(1)]
        d, a, v = reg(o[0]), reg(o[1]), o[2]
        if a == 0:
            raise ValueError("addi from r0")
        if d == a and is_num(v) and d in SE_REGS and 1 <= num(v) <= 32:
            return f"se_addi {o[0]},{num(v)}"
        if d == a and is_num(v) and d in SE_REGS and -32 <= num(v) <= -1:
            return f"se_subi {o[0]},{-num(v)}"
        return f"e_add16i {o[0]},{o[1]},{v}"
    if base == "addis" and reg(o[0]) == reg(o[1]):
        return f"e_add2is {o[0]},{o[2]}"
    if base == "ori" and reg(o[0]) == reg(o[1]):
        return f"e_or2i {o[0]},{o[2]}"
    if base in ("andi.", "xori", "ori") and is_num(o[2]) and num(o[2]) < 256:
        return f"e_{base} {ops}"
    if base == "cmpwi" and len(o) == 3 and field(o[0]) == 0:
        return f"e_cmp16i {o[1]},{o[2]}"
    if base == "cmplwi" and len(o) == 3 and field(o[0]) == 0:
        return f"e_cmpl16i {o[1]},{o[2]}"
    if base == "srwi":
        n = num(o[2])
        return f"e_rlwinm {o[0]},{o[1]},{32 - n},{n},31"
    if base == "slwi":
        n = num(o[2])
        return f"e_rlwinm {o[0]},{o[1]},{n},0,{31 - n}"
    if base == "rlwinm":
        return f"e_rlwinm {ops}"
    if base == "rlwimi":
        return f"e_rlwimi {ops}"
    if base in D_FORMS:
        m = re.fullmatch(r"(.*)\((\w+)\)", o[1])
        disp, ra = m.group(1), m.group(2)
        if base in SE_MEM and is_num(disp):
            se, scale = SE_MEM[base]
            if {reg(o[0]), reg(ra)} <= SE_REGS and num(disp) % scale == 0 and 0 <= num(disp) // scale <= 15:
                return f"{se} {ops}"
        return f"{D_FORMS[base]} {ops}"
    raise ValueError(f"no VLE form for: {line.strip()}")


INSN = re.compile(r"(\s*(?:[.\w]+:\s*)?)([a-z][\w.+-]*)(?:\s+(.*))?")


def parse(line):
    body = line.split("#", 1)[0].rstrip()
    m = INSN.fullmatch(body)
    return None if not m or body.lstrip().startswith(".") else m


def main():
    src, out = sys.argv[1], sys.argv[2]
    text = open(src).read().splitlines()
    try:
        plan_fields([(m.group(2), (m.group(3) or "").strip()) for m in map(parse, text) if m])
    except ValueError as e:
        sys.exit(f"{src}: {e}")
    lines = []
    for line in text:
        m = parse(line)
        if not m:
            lines.append(line)
            continue
        try:
            lines.append(m.group(1) + convert(m.group(2), (m.group(3) or "").strip(), line))
        except (ValueError, AttributeError) as e:
            sys.exit(f"{src}: {e if isinstance(e, ValueError) else 'cannot read: ' + line.strip()}")
    text = "\n".join(l for l in lines if not l.strip().startswith(".machine")) + "\n"
    open(out, "w").write(text)


main()
