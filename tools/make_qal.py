#!/usr/bin/env python3
"""Packs an algorithm file (.QAL): the header's keyword and USER= lines, then the routines as S3
records (the function table first, so its address is the file's first record), CR LF line ends, the
end-of-text character and the CRC-16 (polynomial 0x1021, initial 0) of all text before it, low byte first.

usage: make_qal.py HEADER ELF OUT  (objcopy from the cross binutils extracts the sections)
"""
import subprocess
import sys

SECTIONS = (".table", ".trap", ".text")  # the table's record comes first: it names the table address


def table_crc(data: bytes) -> int:
    """The programmer's table form of the CRC (its check of the file)."""
    table = []
    for i in range(256):
        c = i << 8
        for _ in range(8):
            c = ((c << 1) ^ 0x1021) if c & 0x8000 else c << 1
        table.append(c & 0xFFFF)
    crc = 0
    for b in data:
        crc = table[crc >> 8] ^ ((crc << 8) & 0xFF00) ^ b
    return crc


def records(elf: str, section: str) -> list:
    out = subprocess.run(["powerpc-linux-gnu-objcopy", "-O", "srec", "--srec-forceS3", "--srec-len=16",
                          "-j", section, elf, "/dev/stdout"], check=True, capture_output=True, text=True).stdout
    return [l.strip() for l in out.splitlines() if l.startswith("S3")]


def main() -> int:
    header, elf, out = sys.argv[1:4]
    with open(header, encoding="ascii") as f:
        lines = [l.rstrip("\r\n") for l in f if l.strip()]
    for s in SECTIONS:
        lines += records(elf, s)
    text = "".join(l + "\r\n" for l in lines).encode("ascii")
    crc = table_crc(text)
    with open(out, "wb") as f:
        f.write(text + b"\x1a" + bytes([crc & 0xFF, crc >> 8]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
