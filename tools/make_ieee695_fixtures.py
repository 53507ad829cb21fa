#!/usr/bin/env python3
"""Writes IEEE-695 fixtures into tests/fixtures/ieee695/, encoded as the published standard
(IEEE Std 695-1990) lays out an absolute module: MB, AD, eight ASW part pointers, then the parts
AD extension (W0), environment (W1), section (W2), external (W3), debug (W4), data (W5),
trailer (W6) and module end (W7).

Each good fixture gets a .expect list (file / line / symbol / local / type / object, as the other
writers use); damaged copies get "error N". Usage: make_ieee695_fixtures.py [--large N FILE]
"""
import os
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "ieee695")

# Record codes of the standard.
MB, ME, AD, ASx, SB, LD, RE = 0xE0, 0xE1, 0xEC, 0xE2, 0xE5, 0xED, 0xF7
NN, NI, NX, ATx, TY, WX, BB, BE = 0xF0, 0xE8, 0xE9, 0xF1, 0xF2, 0xF4, 0xF8, 0xF9
LETTER = {ch: 0xC0 + ord(ch) - ord("@") for ch in "ABCDEFGHIJKLMNOPQRSTUVWXYZ"}


def num(v, width=None):
    """A number: 0-127 in one byte, else 0x8n and n bytes high first."""
    if width is None:
        if v < 0x80:
            return bytes([v])
        width = (v.bit_length() + 7) // 8
    return bytes([0x80 + width]) + v.to_bytes(width, "big")


def ident(s):
    b = s.encode()
    assert len(b) < 0x80
    return bytes([len(b)]) + b


def atn(n1, n2, attr, *values):
    return bytes([ATx, LETTER["N"]]) + num(n1) + num(n2) + num(attr) + b"".join(num(v) for v in values)


def asn(n1, value):
    return bytes([ASx, LETTER["N"]]) + num(n1) + num(value)


def nn(index, name):
    return bytes([NN]) + num(index) + ident(name)


def block(kind, name, body, header_extra=b"", end=b""):
    """BB kind, length, name, extra header numbers, body, BE (with the end expression)."""
    def build(length):
        return bytes([BB]) + num(kind) + num(length, 4) + ident(name) + header_extra + body + bytes([BE]) + end
    return build(len(build(0)))


class Module:
    def __init__(self):
        self.expect = []
        self.types, self.line_blocks, self.module_blocks, self.extra_blocks = [], [], [], []
        self.externals = b""
        self.data = b""
        self.format_type = 1
        self.trailer = bytes([ASx, LETTER["G"]]) + num(0x1000)
        self.end = bytes([ME])

    def build(self):
        head = bytes([MB]) + ident("MPC5554") + ident("app")
        head += bytes([AD]) + num(8) + num(4) + bytes([LETTER["M"]])
        adx = (nn(1, "tool") + atn(0, 0, 37, 4, 1) + atn(0, 0, 38, self.format_type) + atn(0, 0, 39, 2))
        env = atn(0, 0, 53, 1)
        sect = bytes([0xE6]) + num(1) + bytes([LETTER["A"], LETTER["S"]]) + ident(".text")
        debug = b"".join(self.types + self.line_blocks + self.module_blocks + self.extra_blocks)
        parts = [adx, env, sect, self.externals, debug, self.data, self.trailer, self.end]
        header_len = len(head) + 8 * len(bytes([ASx, LETTER["W"]]) + num(0) + num(0, 4))
        pointers, at = [], header_len
        for p in parts:
            pointers.append(at if p else 0)
            at += len(p)
        out = head + b"".join(bytes([ASx, LETTER["W"]]) + num(i) + num(w, 4) for i, w in enumerate(pointers))
        return out + b"".join(parts)


def sample():
    m = Module()
    e = m.expect
    # type block: two types with additional bytes (one of them a four-byte number)
    m.types.append(block(1, "app", nn(0x20, "point") + bytes([TY]) + num(0x101) + bytes([LETTER["N"]]) + num(0x20)
                         + num(ord("S")) + num(8) + num(2) + num(0x12345678, 4)
                         + nn(0x21, "count_t") + bytes([TY]) + num(0x102) + bytes([LETTER["N"]]) + num(0x21)
                         + num(ord("T")) + num(7)))
    e += ["type 257 83 point 7", "type 258 84 count_t 1"]
    # source file with an include block nested in it; lines after the include belong to main.c again
    lines = lambda pairs: b"".join(atn(0, 0, 7, ln, 0) + asn(0, addr) for ln, addr in pairs)
    include = block(5, "types.h", lines([(3, 0x1008)]))
    date = num(1990) + num(1) + num(2) + num(3) + num(4) + num(5)
    m.line_blocks.append(block(5, "main.c", lines([(10, 0x1000), (11, 0x1004)]) + include + lines([(12, 0x100C)]),
                               header_extra=date))
    e += ["file main.c", "file types.h", "line 00001000 1 10", "line 00001004 1 11", "line 00001008 2 3",
          "line 0000100C 1 12"]
    # module block: a global at module level, a function with an automatic, a static and a nested block
    inner = block(6, "inner", nn(0x33, "k") + atn(0x33, 7, 1, 4), header_extra=num(8) + num(0) + num(0x1010),
                  end=num(0x1017))
    body = (nn(0x30, "total") + atn(0x30, 7, 8) + asn(0x30, 0x40000000)
            + block(6, "main", nn(0x31, "i") + atn(0x31, 7, 1, 8) + nn(0x32, "cache") + atn(0x32, 0x101, 3)
                    + asn(0x32, 0x40000010) + inner,
                    header_extra=num(16) + num(0) + num(0x1000), end=num(0x101F)))
    m.module_blocks.append(block(3, "app", body))
    e += ["symbol 40000000 total", "symbol 00001000 main", "local 00000008 i 00001000",
          "symbol 40000010 cache 00001000", "symbol 00001010 inner", "local 00000004 k 00001010"]
    # assembler blocks: one with a length (seeked over), one without (counted)
    m.extra_blocks.append(block(10, "start.s", nn(0x40, "x") + bytes([0xF8, 0xF9, 0xF9, 0xF8])))
    # (the counted one holds the two codes inside a name too)
    m.extra_blocks.append(bytes([BB]) + num(10) + num(0) + ident("vec.s") + bytes([NN, 0x41, 0x02, BB, BE]) + bytes([BE]))
    # externals: NI, ATI, ASI make one symbol; NX and WX are read over
    m.externals = (bytes([NI]) + num(0x50) + ident("start") + bytes([ATx, LETTER["I"]]) + num(0x50) + num(0) + num(8)
                   + bytes([ASx, LETTER["I"]]) + num(0x50) + num(0x1000)
                   + bytes([NX]) + num(0x51) + ident("ext") + bytes([WX]) + num(0x51) + num(0x50)
                   + bytes([NI]) + num(0x52) + ident("vectors") + bytes([ATx, LETTER["I"]]) + num(0x52) + num(0) + num(19)
                   + bytes([ASx, LETTER["I"]]) + num(0x52) + num(0x100))
    e += ["symbol 00001000 start", "symbol 00000100 vectors"]
    # data: a section, a load pointer, one chunk and a continuation, a repeat, another section
    data = bytes([SB]) + num(1) + bytes([ASx, LETTER["P"]]) + num(1) + num(0x1000)
    data += bytes([LD]) + bytes([4]) + bytes([0x94, 0x21, 0xFF, 0xF0]) + bytes([2, 0x7C, 0x08])
    data += bytes([RE]) + num(3) + bytes([LD, 2, 0xAB, 0xCD])
    data += bytes([ASx, LETTER["P"]]) + num(1) + num(0x40000000) + bytes([LD, 3, 1, 2, 3])
    m.data = data
    e += ["object 00001000 9421FFF07C08ABCDABCDABCDABCD", "object 40000000 010203"]
    return m


def write(name, data, expect):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
    with open(os.path.join(OUT, os.path.splitext(name)[0] + ".expect"), "w") as f:
        f.write("\n".join(expect) + "\n")


def large(path, lines, symbols):
    """A module with `lines` line records and `symbols` external symbols (benchmarks)."""
    m = Module()
    per_file = 1000
    for f in range(0, lines, per_file):
        body = b"".join(atn(0, 0, 7, ln + 1, 0) + asn(0, 0x10000 + 4 * (f + ln)) for ln in range(min(per_file, lines - f)))
        m.line_blocks.append(block(5, "file%d.c" % (f // per_file), body))
    ext = b""
    for i in range(symbols):
        ext += bytes([NI]) + num(i + 0x20) + ident("sym%d" % i) + bytes([ATx, LETTER["I"]]) + num(i + 0x20) + num(0) + num(8)
        ext += bytes([ASx, LETTER["I"]]) + num(i + 0x20) + num(0x40000000 + 4 * i)
    m.externals = ext
    m.data = bytes([ASx, LETTER["P"]]) + num(1) + num(0x1000) + bytes([LD, 4, 1, 2, 3, 4])
    with open(path, "wb") as f:
        f.write(m.build())


def main(argv):
    if len(argv) == 5 and argv[1] == "--large":
        large(argv[4], int(argv[2]), int(argv[3]))
        return 0
    os.makedirs(OUT, exist_ok=True)
    m = sample()
    good = m.build()
    write("app.695", good, m.expect)

    def variant(name, error, change):
        v = sample()
        change(v)
        write(name, v.build(), ["error %d" % error])

    variant("relocatable.695", 9, lambda v: setattr(v, "format_type", 2))
    variant("bad_block_type.695", 11, lambda v: v.extra_blocks.append(block(7, "odd", b"")))
    def cut_chunk(v):
        v.trailer, v.end, v.data = b"", b"", v.data[:-2]
    variant("cut_chunk.695", 10, cut_chunk)
    variant("bad_data_record.695", 10, lambda v: setattr(v, "data", v.data + bytes([ASx, 0xC0])))
    # raw damage to the good file
    w_at = good.index(bytes([ASx, LETTER["W"], 0]))
    damaged = {
        "empty.695": (b"", 4),
        "long_string.695": (bytes([MB, 0x80]) + good[2:], 4),
        "ad_16_bits.695": (good[:good.index(bytes([AD])) + 1] + bytes([16]) + good[good.index(bytes([AD])) + 2:], 5),
        "bad_w_index.695": (good[:w_at + 2] + bytes([8]) + good[w_at + 3:], 6),
        "null_data.695": (good[:w_at + 5 * 8 + 3] + num(0, 4) + good[w_at + 5 * 8 + 8:], 7),
        "w_past_end.695": (good[:w_at + 3] + num(0x7FFFFFF0, 4) + good[w_at + 8:], 7),
        "too_large.695": (good[:w_at + 3] + bytes([0x85]) + good[w_at + 4:], 6),
    }
    for name, (data, err) in damaged.items():
        write(name, data, ["error %d" % err])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
