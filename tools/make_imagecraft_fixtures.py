#!/usr/bin/env python3
"""Writes ImageCraft v1.1 debug-file fixtures into tests/fixtures/imagecraft/.

The format is text: the header lines "IMAGECRAFT DEBUG FORMAT" and "VERSION 1.1", then one record
per line, keyword first, fields split by blanks; addresses hexadecimal, line numbers, sizes and
offsets decimal. Each good fixture gets a .expect list (file / line / symbol / local / type), each
damaged one "error N [line]". Usage: make_imagecraft_fixtures.py [--large LINES FUNCS FILE]
"""
import os
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "imagecraft")


def sample():
    rec = [
        "", "  IMAGECRAFT DEBUG FORMAT  ", "VERSION 1.1", "",
        "DIR C:\\src",
        "FILE main.c",
        "STRUCT 4 node",
        "FIELD 0 next pS[node]",
        "STRUCTEND",
        "UNION 4 word",
        "FIELD 0 w l",
        "FIELD 0 b A[4:4]c",
        "UNIONEND",
        "DEFGLOBAL table 40000010 A[20:2:5]i",
        "DEFGLOBAL head 40000000 pS[node]",
        "DEFSTATIC count 40000004 L",
        "FUNC main 100",
        "DEFLOCAL i 4 i",
        "DEFLOCAL p -8 pC",
        "DEFSTATIC hidden 40000008 i",
        "BLOCK 4 100",
        "LINE 5 104",
        "LINE 6 10C",
        "BLOCKEND 7 118",
        "FUNCEND 120",
        "DEFLOCAL late 2 i",
        "DIR C:",
        "FILE util.c",
        "FUNC add 200",
        "LINE 12 1A2",
        "FUNCEND 210",
        "DIR C:\\src",
        "FILE main.c",
        "LINE 30 124",
        "START 1000",
    ]
    expect = [
        "file C:\\src\\main.c", "file C:\\util.c",
        "line 00000100 1 4", "line 00000104 1 5", "line 0000010C 1 6", "line 00000118 1 7",
        "line 000001A2 2 12", "line 00000124 1 30",
        # functions: scope is their file's address range
        "symbol 00000100 main", "symbol 00000200 add",
        "symbol 40000010 table 00000100", "symbol 40000000 head 00000100", "symbol 40000004 count 00000100",
        "local 00000004 i 00000100", "local FFFFFFF8 p 00000100", "local 00000002 late 00000000",
        # node takes the forward number its own member gave it
        "type 1001 79 1001 0", "type 1002 83 node 0", "type 1003 90 1003 0", "type 1004 85 word 0",
        "type 1005 90 1005 0", "type 1006 79 1006 0", "type 1007 79 1007 0",
        "pc 00001000",
    ]
    return rec, expect


def write(name, lines, expect, newline="\r\n"):
    with open(os.path.join(OUT, name), "w", newline="") as f:
        f.write(newline.join(lines) + newline)
    with open(os.path.join(OUT, os.path.splitext(name)[0] + ".expect"), "w") as f:
        f.write("\n".join(expect) + "\n")


def large(path, lines, funcs):
    per = max(1, lines // funcs)
    out = ["IMAGECRAFT DEBUG FORMAT", "VERSION 1.1", "DIR /src"]
    addr = 0x10000
    for f in range(funcs):
        if f % 100 == 0:
            out.append("FILE file%d.c" % (f // 100))
        out.append("FUNC f%d %X" % (f, addr))
        out.append("DEFLOCAL x %d i" % (f % 64))
        for ln in range(per):
            out.append("LINE %d %X" % (ln + 1, addr))
            addr += 4
        out.append("FUNCEND %X" % addr)
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main(argv):
    if len(argv) == 5 and argv[1] == "--large":
        large(argv[4], int(argv[2]), int(argv[3]))
        return 0
    os.makedirs(OUT, exist_ok=True)
    rec, expect = sample()
    write("app.dbg", rec, expect)
    header = ["IMAGECRAFT DEBUG FORMAT", "VERSION 1.1", "DIR D:\\w", "FILE a.c"]
    damaged = {
        "lower_header.dbg": (["imagecraft debug format", "VERSION 1.1"], "error 2"),
        "bad_version.dbg": (["IMAGECRAFT DEBUG FORMAT", "", "VERSION 1.0"], "error 3"),
        "no_version.dbg": (["IMAGECRAFT DEBUG FORMAT"], "error 3"),
        "bad_struct_ref.dbg": (header + ["DEFGLOBAL x 100 S[node"], "error 7 5"),
        "bad_address.dbg": (header + ["LINE 1 100", "LINE 2 10G"], "error 7 6"),
        "missing_field.dbg": (header + ["FUNC main"], "error 7 5"),
        "deep_type.dbg": (header + ["DEFGLOBAL x 100 " + "p" * 70 + "i"], "error 7 5"),
        "bad_field.dbg": (header + ["STRUCT 4 s", "FIELD x y i", "STRUCTEND"], "error 7 6"),
    }
    for name, (lines, err) in damaged.items():
        write(name, lines, [err], newline="\n")
    # usable but odd: an empty file body, a dimension 0, a function without FUNCEND
    write("header_only.dbg", ["IMAGECRAFT DEBUG FORMAT", "VERSION 1.1"], [])
    write("odd.dbg", header + ["DEFGLOBAL z 100 A[8:0]i", "FUNC open 200", "LINE 1 204"],
          ["file D:\\w\\a.c", "line 00000204 1 1", "symbol 00000100 z 00000200", "type 1001 199 1001 0"])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
