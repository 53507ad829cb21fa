#!/usr/bin/env python3
"""Writes the S-record/MAP reader's fixtures into tests/fixtures/map/.

The MAP layout: the 26-character title, 0x1A, a non-zero 16-bit word (high byte first), N,
N NUL-ended file names, then records up to the end of the file: address (4 bytes, low byte first),
file number (1 byte, 0 = none), line (2 bytes, high byte first, 0 = none), NUL-ended symbol name.
Each good fixture gets a .expect file that lists what it holds:
  file NAME / line ADDR FILE LINE / symbol ADDR NAME / object ADDR HEXBYTES
Damaged files are the good ones with one fault each; their .expect holds "error N".
"""
import os
import struct
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "map")
TITLE = b"QVN Instrumentary Map File"


def map_bytes(files, records, word=0x0101, mark=0x1A):
    out = bytearray(TITLE) + bytes([mark]) + struct.pack(">H", word) + bytes([len(files)])
    for f in files:
        out += f.encode() + b"\0"
    for addr, fno, line, name in records:
        out += struct.pack("<I", addr) + bytes([fno]) + struct.pack(">H", line) + name.encode() + b"\0"
    return bytes(out)


def srec_line(kind, addr, data):
    width = {1: 2, 2: 3, 3: 4}[kind]
    body = addr.to_bytes(width, "big") + bytes(data)
    count = len(body) + 1
    total = (count + sum(body)) & 0xFF
    return "S%d%02X%s%02X" % (kind, count, body.hex().upper(), 0xFF - total)


def write(name, data, expect):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
    stem = os.path.splitext(name)[0]
    with open(os.path.join(OUT, stem + ".expect"), "w") as f:
        f.write("\n".join(expect) + "\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    files = ["C:\\src\\main.c", "C:\\src\\util.c"]
    records = [
        (0x00001000, 1, 10, "main"),
        (0x00001004, 1, 11, ""),
        (0x00001010, 2, 5, "helper"),
        (0x40000000, 0, 0, "counter"),
        (0x00001020, 3, 7, "orphan"),      # file 3 of 2: the symbol only
        (0x00001030, 2, 0, "nolines"),
    ]
    image = [(1, 0x1000, list(range(16))), (1, 0x1010, [0xAA] * 4), (2, 0x20000, [1, 2, 3]),
             (3, 0x40000000, [0xDE, 0xAD, 0xBE, 0xEF])]
    expect = ["file " + f for f in files]
    for addr, fno, line, name in records:
        if fno and line and fno <= len(files):
            expect.append("line %08X %d %d" % (addr, fno, line))
        if name:
            expect.append("symbol %08X %s" % (addr, name))
    for kind, addr, data in image:
        expect.append("object %08X %s" % (addr, bytes(data).hex().upper()))
    good = map_bytes(files, records)
    write("app.map", good, expect)
    srec = ["S00600004844521B"] + [srec_line(*r) for r in image] + ["S9030000FC"]
    # lower case, and a data-less S1 between data lines
    srec.insert(2, srec_line(1, 0x2000, []))
    srec[3] = srec[3].lower()
    with open(os.path.join(OUT, "app.S19"), "w", newline="") as f:
        f.write("\r\n".join(srec) + "\r\n")
    # the S-record file alone (no MAP partner)
    with open(os.path.join(OUT, "solo.s19"), "w") as f:
        f.write("\n".join(srec) + "\n")

    damaged = {
        "short_header.map": (TITLE, 1),           # 26 bytes: not a MAP file
        "bad_mark.map": (map_bytes(files, records, mark=0x1B), 4),
        "zero_word.map": (map_bytes(files, records, word=0), 4),
        "no_count.map": (TITLE + b"\x1A\x01\x01", 4),
        "cut_names.map": (map_bytes(files, records)[:40], 9),
        "cut_record.map": (good[:-3], 9),
        "cut_address.map": (good + b"\x01\x02", 9),
    }
    for name, (data, err) in damaged.items():
        write(name, data, ["error %d" % err])
    lines = {
        "bad_hex.s19": [srec_line(1, 0x100, [1, 2]), "S1050100G102F6"],
        "bad_count.s19": ["S1020100FC"],
        "long_count.s19": ["S10701000102F5"],
        "bad_checksum.s19": [srec_line(1, 0x100, [1, 2])[:-2] + "00"],
        "nodata_bad.s19": ["S1030100FF", srec_line(1, 0x100, [1])],
    }
    for name, text in lines.items():
        with open(os.path.join(OUT, name), "w") as f:
            f.write("\n".join(text) + "\n")
        err = 3 if "checksum" in name or "nodata" in name else 2
        with open(os.path.join(OUT, os.path.splitext(name)[0] + ".expect"), "w") as f:
            f.write("error %d\n" % err)
    return 0


if __name__ == "__main__":
    sys.exit(main())
