#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs: small bitmap, TGA and WAV files of
every layout the readers decode, like the fixtures the tests build.

    python3 tests/fuzz/make_seeds.py OUTDIR

makes OUTDIR/bmp, OUTDIR/tga and OUTDIR/wav.
"""
import os
import struct
import sys


def bmp(width, height, bits, clr_used=0, off_bits=None, gap=0, cut=0):
    colours = clr_used or (1 << bits if bits <= 8 else 0)
    table = bytes((i * 37 + k) & 0xFF for i in range(colours) for k in range(4)) if bits <= 8 else b""
    row = (bits * abs(width) + 31) // 32 * 4
    pixels = bytes((i * 131 + 7) & 0xFF for i in range(row * abs(height)))
    offset = 54 + len(table) + gap if off_bits is None else off_bits
    data = (b"BM" + struct.pack("<IHHI", 54 + len(table) + gap + len(pixels), 0, 0, offset)
            + struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, 0, 2835, 2835, clr_used, 0)
            + table + b"\x77" * gap + pixels)
    return data[:len(data) - cut]


def tga(image_type, width, height, depth, body, descriptor=0, cmap=None, ident=b""):
    map_type, first, length, entry_size, entries = 0, 0, 0, 0, b""
    if cmap:
        first, entry_size, entries = cmap
        map_type = 1
        length = len(entries) // ((entry_size + 7) // 8)
    return (struct.pack("<BBBHHBHHHHBB", len(ident), map_type, image_type, first, length, entry_size,
                        0, 0, width, height, depth, descriptor) + ident + entries + body)


def raw_pixels(width, height, depth):
    per_row = (width + 7) // 8 if depth == 1 else width * ((depth + 7) // 8)
    return bytes((i * 29 + 3) & 0xFF for i in range(per_row * height))


def rle_rows(width, height, depth):
    """Each row: a run, then a raw packet running past the row's end."""
    units = (width + 7) // 8 if depth == 1 else width
    size = (depth + 7) // 8
    out = b""
    for y in range(height):
        run = max(1, units // 2)
        out += bytes([0x80 | (run - 1)]) + bytes((y * 17 + k) & 0xFF for k in range(size))
        rest = units - run + 2
        out += bytes([rest - 1]) + bytes((y + k * 5) & 0xFF for k in range(rest * size))
    return out


def riff(form, chunks, adjust=0):
    body = form
    for ckid, data in chunks:
        body += ckid + struct.pack("<I", len(data)) + data + (b"\0" if len(data) & 1 else b"")
    return b"RIFF" + struct.pack("<I", len(body) + adjust) + body


def fmt(channels=2, bits=16, extra=b""):
    align = channels * bits // 8
    data = struct.pack("<HHIIHH", 1, channels, 22050, 22050 * align, align, bits)
    return data + (struct.pack("<H", len(extra)) + extra if extra else b"")


def seeds():
    out = {"rle": {}, "bmp": {}, "tga": {}, "wav": {}}
    b = out["bmp"]
    for bits in (1, 4, 8, 16, 24, 32):
        b["bits%d" % bits] = bmp(7, 3, bits)
    b["topdown24"] = bmp(5, -3, 24)
    b["clrused5"] = bmp(5, 3, 8, clr_used=5)
    b["offbits0"] = bmp(3, 2, 8, off_bits=0)
    b["gap"] = bmp(3, 2, 4, gap=6)
    b["cut_pixels"] = bmp(4, 4, 24, cut=20)
    b["cut_table"] = bmp(4, 2, 8, cut=1000)
    b["bits3"] = bmp(11, 2, 3)

    t = out["tga"]
    for depth in (15, 16, 24, 32):
        t["true%d" % depth] = tga(2, 5, 3, depth, raw_pixels(5, 3, depth), descriptor=0x20 if depth == 24 else 0)
        t["true%d_rle" % depth] = tga(10, 5, 3, depth, rle_rows(5, 3, depth),
                                      descriptor=0x10 if depth == 32 else 0)
    for depth in (1, 8):
        t["grey%d" % depth] = tga(3, 10, 3, depth, raw_pixels(10, 3, depth), descriptor=0x10)
        t["grey%d_rle" % depth] = tga(11, 10, 3, depth, rle_rows(10, 3, depth), descriptor=0x30)
    for entry_size, entry in ((15, b"\x1f\x7c"), (16, b"\xe0\x83"), (24, b"\x01\x02\x03"), (32, b"\x01\x02\x03\x04")):
        entries = entry * 4
        t["mapped%d" % entry_size] = tga(1, 5, 2, 8, bytes([0, 1, 2, 3, 4] * 2), cmap=(2, entry_size, entries))
        t["mapped%d_rle" % entry_size] = tga(9, 5, 2, 8, rle_rows(5, 2, 8), cmap=(0, entry_size, entries))
    t["map_past_256"] = tga(1, 2, 1, 8, b"\xff\xfe", cmap=(254, 24, b"\x07\x08\x09" * 4))
    t["ident"] = tga(2, 2, 2, 24, raw_pixels(2, 2, 24), ident=b"seed")
    t["rle_128"] = tga(10, 1, 2, 24, b"\xff\x01\x02\x03\x7f" + b"\x09\x09\x09" * 128)
    t["alpha_missing"] = tga(10, 2, 1, 32, b"\x01\x01\x02\x03\x04\x05\x06\x07")

    w = out["wav"]
    samples = bytes(range(40))
    w["pcm"] = riff(b"WAVE", [(b"fmt ", fmt()), (b"data", samples)])
    w["extras"] = riff(b"WAVE", [(b"LIST", b"INFOISFT\x03\0\0\0ab\0\0"), (b"fmt ", fmt(1, 8, b"\x01\x02")),
                                 (b"JUNK", bytes(6)), (b"data", samples[:33]), (b"note", b"odd")])
    w["format_14"] = riff(b"WAVE", [(b"fmt ", fmt()[:14]), (b"data", samples)])
    # Run-length data: width - 1, a flag byte, height - 1, depth (0: 8, 1: 4), then codes.
    r = out["rle"]
    r["rle8_runs_delta_eol"] = bytes([12, 0, 5, 0]) + bytes([3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 1,
                                                              2, 9, 0, 0, 200, 4, 0, 1])
    r["rle4_absolute_odd"] = bytes([8, 0, 2, 1]) + bytes([4, 0x12, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 9, 0xAB,
                                                          0, 2, 1, 1, 3, 0xCD, 0, 1])
    r["cut_short"] = bytes([3, 0, 3, 0]) + bytes([2, 5, 0, 4, 1, 2])
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for target, files in seeds().items():
        folder = os.path.join(sys.argv[1], target)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, name + "." + target), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
