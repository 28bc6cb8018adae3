#!/usr/bin/env python3
"""Differential test of the frame readers.

Every fixture is made from known pixels: BMP files written by ImageMagick,
ffmpeg or the writers below, TGA and PNG files written byte by byte here,
JPEG and TIFF files written by ImageMagick.  dibdump decodes them all in one
Wine run (our readers, and the platform's imaging component behind the WIC
reader); ImageMagick decodes them again.  Every pixel of both results is
compared with what the known pixels say it must be; for the lossy JPEG the
reference is ImageMagick's decode, within a stated tolerance.  A mismatch
names the fixture, the pixel (x, y from the top) and both values; the last
line is "N passed, M failed", counted in fixtures.

What the imaging component under Wine does differently from ImageMagick,
and how the fixtures take it:
- 16-bit samples: WIC keeps the high byte (v >> 8); ImageMagick scales
  v * 255 / 65535, colour rounded down and alpha up, so it lies within 1 of
  the high byte.  Ours is compared with v >> 8 exactly, ImageMagick within 1.
- JPEG with subsampled chroma (4:2:0): the two decoders upsample the chroma
  differently (Wine's copy of the library most likely scales the chroma in
  the transform domain, ImageMagick's interpolates it): up to 6 a channel on
  these fixtures, whose chroma changes slowly; sharp colour edges give far
  more.  Decodes without subsampling (4:4:4, greyscale) agree exactly, so the
  inverse transform is the same.  Each case's tolerance is the difference
  measured on both architectures; the largest difference seen is printed.
- CMYK JPEG: the conversion to RGB rounds differently, by at most 1.
- PNG palette images with tRNS, and grey images with a tRNS key: Wine
  decodes them to an indexed format whose palette has alpha, and answers
  that indexed formats do not support transparency; the reader asks the
  palette of every indexed format, so they come as 32-bit frames with the
  alpha.  RGB images with a tRNS key come as 32-bit BGRA.
- RLE bitmaps are decoded by our own reader, not the imaging component:
  Wine's decoder leaves the pixels that delta, end-of-line and
  end-of-bitmap codes skip undefined (whatever its buffer held: black in a
  fresh process, earlier pictures' bytes later).  Ours gives them colour 0,
  as ImageMagick does, and serves the frame at the file's depth with its
  colour table.
- 5- and 6-bit channels (16-bit bitmaps that WIC decodes) expand by bit
  replication, as ImageMagick's bitmap coder does; our own 16-bit path
  serves 5-bit values as v << 3.
"""

import argparse
import math
import os
import random
import struct
import subprocess
import sys
import zlib
from dataclasses import dataclass
from typing import Callable, List, Optional, Tuple

RGB = Tuple[int, int, int]
MAX_REPORTED = 5


@dataclass
class Case:
    """A fixture file and what each decoder must make of it."""
    data: bytes
    width: int
    height: int
    bits: int                       # biBitCount our reader must produce
    # Our reader's picture, top row first; None in it marks a pixel the file
    # leaves undefined.  A case without one (lossy files) takes ImageMagick's
    # decode as the reference.
    want: Optional[List[Optional[RGB]]]
    im_want: Optional[List[Optional[RGB]]] = None   # ImageMagick's, when it differs by design
    im_data: Optional[bytes] = None       # an equivalent file for ImageMagick
    note: str = ""                  # why ImageMagick gets another file or picture
    ext: str = ".bmp"
    # With an alpha (one value a pixel, 255 where opaque) the pictures are
    # compared as RGBA: our 32-bit frame's fourth byte, ImageMagick's alpha.
    alpha: Optional[List[int]] = None
    tolerance: int = 0              # per channel, ours against the reference
    im_tolerance: int = 0           # per channel, ImageMagick against want
    # A known fault: the case says what is right, and its failures are
    # reported as todo; once it passes, the mark must go.
    todo: str = ""
    im_warning: str = ""            # a warning ImageMagick gives, with the picture, for this file


class FixtureError(Exception):
    pass


# ------------------------------------------------------------------ pictures

def rng_for(name: str) -> random.Random:
    return random.Random(zlib.crc32(name.encode()))


def random_colours(rng: random.Random, n: int) -> List[RGB]:
    """n distinct colours."""
    seen = set()
    while len(seen) < n:
        seen.add((rng.randrange(256), rng.randrange(256), rng.randrange(256)))
    colours = sorted(seen)
    rng.shuffle(colours)
    return colours


def random_indices(rng: random.Random, width: int, height: int, n: int,
                   repeat: float = 0.0) -> List[int]:
    """Indices below n, each used at least once; with repeat > 0 a pixel
    often copies its left neighbour, which gives run-length packets."""
    count = width * height
    out = [i % n for i in range(count)] if count >= n else []
    out += [rng.randrange(n) for _ in range(count - len(out))]
    rng.shuffle(out)
    for k in range(1, count):
        if k % width and rng.random() < repeat:
            out[k] = out[k - 1]
    return out


def ours_5bit(v: int) -> int:
    return v << 3


def magick_5bit(v: int) -> int:
    return v * 255 // 31


def word_rgb(word: int, expand: Callable[[int], int]) -> RGB:
    return (expand((word >> 10) & 31), expand((word >> 5) & 31), expand(word & 31))


# ------------------------------------------------------------------ BMP

def bmp_bytes(width: int, height: int, bits: int, palette: List[RGB], pixels: list,
              *, clr_used: int = 0, size_image: Optional[int] = None,
              off_bits: Optional[int] = None, top_down: bool = False) -> bytes:
    """A BMP file; pixels are indices (8 bits or less) or colours, top row
    first.  The colour table holds clr_used entries, or all the depth has."""
    row_bytes = (bits * width + 31) // 32 * 4
    rows = []
    for y in range(height):
        line = pixels[y * width:(y + 1) * width]
        if bits == 24:
            raw = bytes(c for r, g, b in line for c in (b, g, r))
        else:
            acc, raw = 0, bytearray()
            per_byte = 8 // bits
            for x, index in enumerate(line):
                acc = (acc << bits) | index
                if x % per_byte == per_byte - 1:
                    raw.append(acc)
                    acc = 0
            if width % per_byte:
                raw.append(acc << bits * (per_byte - width % per_byte))
        rows.append(bytes(raw).ljust(row_bytes, b"\0"))
    if not top_down:
        rows.reverse()
    table_entries = clr_used or (1 << bits if bits <= 8 else 0)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette[:table_entries])
    table = table.ljust(4 * table_entries, b"\0")
    offset = 14 + 40 + len(table)
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits,
                       0, row_bytes * height if size_image is None else size_image,
                       2835, 2835, clr_used, 0)
    pixels_bytes = b"".join(rows)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels_bytes), 0, 0,
                       offset if off_bits is None else off_bits)
    return head + info + table + pixels_bytes


def bmp_header(data: bytes) -> dict:
    _, _, _, _, off_bits = struct.unpack_from("<2sIHHI", data)
    _, w, h, _, bits, compression, _, _, _, clr_used, _ = struct.unpack_from("<IiiHHIIiiII", data, 14)
    return dict(off_bits=off_bits, width=w, height=h, bits=bits,
                compression=compression, clr_used=clr_used)


def magick_bmp(name: str, width: int, height: int, colours: int, bits: int,
               *options: str) -> Case:
    """A BMP written by ImageMagick from known pixels; its header must show
    the depth asked for, uncompressed."""
    rng = rng_for(name)
    palette = [(0, 0, 0), (255, 255, 255)] if colours == 2 else random_colours(rng, colours)
    picture = [palette[i] for i in random_indices(rng, width, height, colours)]
    raw = bytes(c for p in picture for c in p)
    data = run(["convert", "-size", f"{width}x{height}", "-depth", "8", "rgb:-",
                *options, "-compress", "None", "BMP3:-"], raw)
    h = bmp_header(data)
    if (h["bits"], h["compression"], h["width"], h["height"]) != (bits, 0, width, height):
        raise FixtureError(f"ImageMagick wrote {h['width']}x{h['height']}, {h['bits']} bits, "
                           f"compression {h['compression']}; wanted {width}x{height}, "
                           f"{bits} bits, none")
    return Case(data, width, height, bits, picture)


def own_bmp(name: str, width: int, height: int, bits: int, colours: int = 0,
            **variant) -> Case:
    """A BMP written here, with one of the header variants of bmp_bytes."""
    rng = rng_for(name)
    if bits == 24:
        palette = []
        pixels = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(width * height)]
        picture = pixels
    else:
        palette = random_colours(rng, colours)
        pixels = random_indices(rng, width, height, colours)
        picture = [palette[i] for i in pixels]
    data = bmp_bytes(width, height, bits, palette, pixels, **variant)
    case = Case(data, width, height, bits, picture)
    if variant.get("off_bits") == 0:
        case.im_data = bmp_bytes(width, height, bits, palette, pixels,
                                 **dict(variant, off_bits=None))
        case.note = "ImageMagick refuses bfOffBits 0; it decodes the file with the offset filled in"
    return case


# ------------------------------------------------------------------ TGA

def tga_value(depth: int, v) -> bytes:
    """One pixel or colour-map entry as the file stores it."""
    if depth == 8:
        return bytes((v,))
    if depth in (15, 16):
        return struct.pack("<H", v)
    return bytes(v)     # 24 and 32: blue, green, red[, alpha] already


def rle_packets(values: List[bytes], max_run: int = 128) -> bytes:
    """Run-length packets for the values: runs of two or more equal values,
    raw packets for the rest."""
    out, k = bytearray(), 0
    while k < len(values):
        run_end = k + 1
        while run_end < len(values) and run_end - k < max_run and values[run_end] == values[k]:
            run_end += 1
        if run_end - k >= 2:
            out.append(0x80 | (run_end - k - 1))
            out += values[k]
            k = run_end
            continue
        raw_end = k + 1
        while (raw_end < len(values) and raw_end - k < max_run
               and not (raw_end + 1 < len(values) and values[raw_end] == values[raw_end + 1])):
            raw_end += 1
        out.append(raw_end - k - 1)
        for v in values[k:raw_end]:
            out += v
        k = raw_end
    return bytes(out)


def rle_rows_dropping_excess(stream: bytes, width: int, height: int, size: int) -> List[bytes]:
    """Decodes run-length packets the way our reader does: every row starts
    with a new packet, and what a packet holds past the row end is dropped."""
    values, pos = [], 0
    for _ in range(height):
        row = []
        while len(row) < width:
            head = stream[pos]
            pos += 1
            count = (head & 0x7F) + 1
            if head & 0x80:
                row += [stream[pos:pos + size]] * count
                pos += size
            else:
                row += [stream[pos + i * size:pos + (i + 1) * size] for i in range(count)]
                pos += count * size
        values += row[:width]
    return values


def tga(name: str, image_type: int, width: int, height: int, depth: int, *,
        top: bool = True, right_to_left: bool = False, map_entry: int = 0,
        first: int = 0, crossing: bool = False) -> Case:
    """A TGA file from random pixels.  Colour-mapped types get a map of
    map_entry-bit entries for the slots first .. first + length - 1;
    crossing writes one packet stream for the whole picture, so that
    packets run over row ends."""
    if crossing and (image_type != 10 or depth < 24):
        raise FixtureError("crossing packets are written for type 10 at 24 and 32 bits only")
    rng = rng_for(name)
    mapped, rle = image_type in (1, 9), image_type >= 9
    size = {8: 1, 15: 2, 16: 2, 24: 3, 32: 4}[depth]
    repeat = 0.5 if rle else 0.0

    # File values in picture order (top row first, left to right), and the
    # colour each decoder must show for them.
    if mapped:
        length = 5 if first else 13
        if map_entry == 24:
            entries = [bytes((b, g, r)) for r, g, b in random_colours(rng, length)]
            ours_map = magick_map = [(e[2], e[1], e[0]) for e in entries]
        else:
            words = rng.sample(range(0x8000), length)
            entries = [struct.pack("<H", w) for w in words]
            ours_map = [word_rgb(w, ours_5bit) for w in words]
            magick_map = [word_rgb(w, magick_5bit) for w in words]
        indices = [first + i for i in random_indices(rng, width, height, length, repeat)]
        values = [bytes((i,)) for i in indices]
        want = [ours_map[i - first] for i in indices]
        im_want = [magick_map[i - first] for i in indices]
    elif depth == 8:
        grey = random_indices(rng, width, height, 256, repeat)
        values = [bytes((g,)) for g in grey]
        want = im_want = [(g, g, g) for g in grey]
    elif depth in (15, 16):
        words = [rng.randrange(0x10000) for _ in range(width * height)]
        for k in range(1, len(words)):
            if k % width and rng.random() < repeat:
                words[k] = words[k - 1]
        values = [struct.pack("<H", w) for w in words]
        want = [word_rgb(w, ours_5bit) for w in words]
        im_want = [word_rgb(w, magick_5bit) for w in words]
    else:
        palette = random_colours(rng, 64)
        alpha = [rng.randrange(256) for _ in palette]
        chosen = random_indices(rng, width, height, 64, repeat)
        if crossing:
            # A run over the first row end, a raw packet over the second:
            # four colours found nowhere else in the picture.
            chosen = [i % 60 for i in chosen]
            chosen[width] = chosen[width - 1]
            chosen[2 * width - 2:2 * width + 2] = [60, 61, 62, 63]
        values = [bytes((palette[i][2], palette[i][1], palette[i][0], alpha[i]))[:size]
                  for i in chosen]
        want = im_want = [palette[i] for i in chosen]

    # File rows in file order.
    rows = [values[y * width:(y + 1) * width] for y in range(height)]
    if right_to_left:
        rows = [row[::-1] for row in rows]
    if not top:
        rows.reverse()
    if not rle:
        pixel_bytes = b"".join(v for row in rows for v in row)
    elif not crossing:
        pixel_bytes = b"".join(rle_packets(row) for row in rows)
    else:
        pixel_bytes = rle_packets([v for row in rows for v in row])
        # Our reader reads more packets than the picture needs; filler
        # packets after the picture keep it from meeting the end of the file.
        pixel_bytes += (bytes((0x80 | 127,)) + bytes(size)) * height

    colour_map = b"".join(entries) if mapped else b""
    descriptor = (0x20 if top else 0) | (0x10 if right_to_left else 0) | (8 if depth == 32 else 0)
    ident = name.encode()
    header = struct.pack("<BBBHHBHHHHBB", len(ident), 1 if mapped else 0, image_type,
                         first if mapped else 0, len(entries) if mapped else 0,
                         map_entry if mapped else 0, 0, 0, width, height, depth, descriptor)
    data = header + ident + colour_map + pixel_bytes
    case = Case(data, width, height, 8 if depth == 8 else 24, want,
                im_want=im_want if im_want != want else None, ext=".tga")
    if im_want != want:
        case.note = "ImageMagick expands 5-bit channels to v*255/31 (rounded down), ours to v<<3"

    if right_to_left:
        # ImageMagick ignores the right-to-left bit: it gets the same
        # pixels stored left to right.
        case.im_data = tga_equivalent(data, header, len(ident) + len(colour_map), rows,
                                      rle, descriptor & ~0x10)
        case.note = "ImageMagick ignores the right-to-left bit; it decodes the pixels stored left to right"
    if crossing:
        decoded = rle_rows_dropping_excess(pixel_bytes, width, height, size)
        file_rows = [decoded[y * width:(y + 1) * width] for y in range(height)]
        if not top:
            file_rows.reverse()
        ours = [v for row in file_rows for v in row]
        if ours == values:
            raise FixtureError("no packet crosses a row end")
        case.want = [(v[2], v[1], v[0]) for v in ours]
        case.im_want = want
        first_diff = next(k for k, (a, b) in enumerate(zip(case.want, want)) if a != b) // width
        case.note = (f"ImageMagick carries packets over row ends; ours drops a packet's "
                     f"excess at a row end and starts the row anew: pictures agree above "
                     f"row {first_diff} and differ from there on")
    return case


def tga_equivalent(data: bytes, header: bytes, extra: int, rows, rle: bool,
                   descriptor: int) -> bytes:
    """The same file with its rows stored left to right."""
    rows = [row[::-1] for row in rows]
    pixels = b"".join(rle_packets(row) if rle else b"".join(row) for row in rows)
    return header[:17] + bytes((descriptor,)) + data[18:18 + extra] + pixels


# ------------------------------------------------------------------ checks of written files

def must(condition: bool, what: str) -> None:
    """A writer made another file than the case is about."""
    if not condition:
        raise FixtureError(what)


def opaque(picture: list) -> List[int]:
    return [255] * len(picture)


# ------------------------------------------------------------------ PNG

PNG_CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
# Adam7 passes: first column, first row, column step, row step.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png_chunk(kind: bytes, body: bytes) -> bytes:
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png_row(samples: List[int], depth: int) -> bytes:
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in samples)
    acc, used, out = 0, 0, bytearray()
    for v in samples:
        acc, used = (acc << depth) | v, used + depth
        if used == 8:
            out.append(acc)
            acc, used = 0, 0
    if used:
        out.append(acc << (8 - used))
    return bytes(out)


def paeth(a: int, b: int, c: int) -> int:
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def png_filtered(rows: List[bytes], bpp: int) -> bytes:
    """The rows of one image or pass, each behind its filter type: the five
    types (none, sub, up, average, Paeth) in turn."""
    out, prior = bytearray(), bytes(len(rows[0]))
    for k, row in enumerate(rows):
        kind = k % 5
        out.append(kind)
        for i, x in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            c = prior[i - bpp] if i >= bpp else 0
            predictor = (0, a, prior[i], (a + prior[i]) // 2, paeth(a, prior[i], c))[kind]
            out.append((x - predictor) & 0xFF)
        prior = row
    return bytes(out)


def png_bytes(width: int, height: int, colour_type: int, depth: int, samples: List[Tuple[int, ...]], *,
              palette: Optional[List[RGB]] = None, trns: Optional[bytes] = None,
              interlace: bool = False) -> bytes:
    """A PNG file; samples hold each pixel's samples, top row first."""
    bpp = max(1, PNG_CHANNELS[colour_type] * depth // 8)
    raw = bytearray()
    for x0, y0, dx, dy in ADAM7 if interlace else [(0, 0, 1, 1)]:
        columns = range(x0, width, dx)
        rows = [png_row([v for x in columns for v in samples[y * width + x]], depth)
                for y in range(y0, height, dy)]
        if columns and rows:   # a pass with no pixels has no rows at all
            raw += png_filtered(rows, bpp)
    out = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type,
                                                                   0, 0, 1 if interlace else 0))
    if palette:
        out += png_chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if trns is not None:
        out += png_chunk(b"tRNS", trns)
    return out + png_chunk(b"IDAT", zlib.compress(bytes(raw))) + png_chunk(b"IEND", b"")



def png(name: str, width: int, height: int, colour_type: int, depth: int, *, colours: int = 0,
        trns: bool = False, interlace: bool = False) -> Case:
    """A PNG of random samples.  Palette images use colours entries; trns
    adds transparency: alpha for part of the palette, or a colour key that
    a few pixels carry."""
    rng = rng_for(name)
    top = (1 << depth) - 1
    channels = PNG_CHANNELS[colour_type]
    if colour_type == 3:
        palette = random_colours(rng, colours)
        samples = [(i,) for i in random_indices(rng, width, height, colours)]
    else:
        palette = None
        samples = [tuple(rng.randrange(top + 1) for _ in range(channels)) for _ in range(width * height)]

    def to8(v: int) -> int:
        # WIC keeps the high byte of 16-bit samples; grey of 1, 2 and 4 bits
        # spreads over 0..255.
        return v >> 8 if depth == 16 else v * (255 // top)

    picture, alpha = [], []
    for s in samples:
        if colour_type == 3:
            picture.append(palette[s[0]])
        elif colour_type in (0, 4):
            picture.append((to8(s[0]),) * 3)
        else:
            picture.append(tuple(to8(v) for v in s[:3]))
        alpha.append(to8(s[-1]) if colour_type in (4, 6) else 255)

    trns_bytes = None
    if trns:
        if colour_type == 3:
            # Fewer entries than the palette: those past them are opaque.
            table = [0, 255, 128, 1, 254] + [rng.randrange(256) for _ in range(colours // 2 - 5)]
            trns_bytes = bytes(table)
            alpha = [table[s[0]] if s[0] < len(table) else 255 for s in samples]
        else:
            key = samples[0] if colour_type == 2 else (rng.randrange(top + 1),)
            for k in range(1, width * height, 7):
                samples[k] = key
                picture[k] = picture[0] if colour_type == 2 else (to8(key[0]),) * 3
            trns_bytes = b"".join(struct.pack(">H", v) for v in key)
            alpha = [0 if s == key else 255 for s in samples]
    data = png_bytes(width, height, colour_type, depth, samples, palette=palette, trns=trns_bytes,
                     interlace=interlace)
    bits = 32 if colour_type in (4, 6) or trns else 24
    case = Case(data, width, height, bits, picture, ext=".png", alpha=alpha)
    if depth == 16:
        case.im_tolerance = 1
        case.note = ("16-bit samples: ours keeps the high byte; ImageMagick scales by 255/65535 "
                     "and lies within 1 of it")
    return case


# ------------------------------------------------------------------ JPEG

def photo_like(rng: random.Random, width: int, height: int) -> List[RGB]:
    """Colour that changes slowly across the picture and brightness that
    changes a lot from pixel to pixel: subsampled chroma loses little, yet a
    shifted row or swapped channels stand out."""
    phase = [rng.random() * 6.283 for _ in range(3)]
    picture = []
    for y in range(height):
        for x in range(width):
            grain = rng.randrange(-40, 41)
            picture.append(tuple(max(0, min(255, int(128 + 70 * math.sin((x + 2 * y) / 24 + phase[c])) + grain))
                                 for c in range(3)))
    return picture


def jpeg_frame(data: bytes) -> Tuple[int, int, List[int]]:
    """The start-of-frame marker of a JPEG file, its number of components
    and each component's sampling factors (horizontal << 4 | vertical)."""
    at = 2
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker, length = data[at + 1], struct.unpack_from(">H", data, at + 2)[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            count = data[at + 9]
            return marker, count, [data[at + 11 + 3 * i] for i in range(count)]
        at += 2 + length
    raise FixtureError("no start-of-frame marker")


def jpeg(name: str, width: int, height: int, *options: str, tolerance: int, grey: bool = False,
         progressive: bool = False, sampling: int = 0x11, components: int = 3, ext: str = ".jpg") -> Case:
    """A JPEG written by ImageMagick with the options; its frame header must
    show the process, the components and the luma sampling asked for."""
    rng = rng_for(name)
    picture = photo_like(rng, width, height)
    if grey:
        picture = [(sum(p) // 3,) * 3 for p in picture]
        raw, kind = bytes(p[0] for p in picture), "gray"
    else:
        raw, kind = bytes(c for p in picture for c in p), "rgb"
    data = run(["convert", "-size", f"{width}x{height}", "-depth", "8", f"{kind}:-", *options, "jpg:-"], raw)
    marker, count, factors = jpeg_frame(data)
    must((marker, count, factors[0]) == (0xC2 if progressive else 0xC0, 1 if grey else components, sampling),
         f"ImageMagick wrote SOF {marker:#x} with {count} components, luma sampling {factors[0]:#x}")
    note = (f"lossy: compared with ImageMagick's decode, within {tolerance} a channel" if tolerance
            else "lossy: compared with ImageMagick's decode, which it equals")
    return Case(data, width, height, 24, None, ext=ext, alpha=opaque(picture), tolerance=tolerance, note=note)


# ------------------------------------------------------------------ TIFF

def tiff_tags(data: bytes) -> dict:
    """The first directory's tags: number to list of values."""
    order = {b"II": "<", b"MM": ">"}.get(data[:2])
    if order is None:
        raise FixtureError("not a TIFF file")
    at = struct.unpack_from(order + "I", data, 4)[0]
    tags = {}
    for i in range(struct.unpack_from(order + "H", data, at)[0]):
        tag, kind, count, value = struct.unpack_from(order + "HHI4s", data, at + 2 + 12 * i)
        size = {1: 1, 3: 2, 4: 4}.get(kind)
        if size is None:
            continue
        form = {1: "B", 3: "H", 4: "I"}[kind] * count
        where = value if size * count <= 4 else data[struct.unpack(order + "I", value)[0]:][:size * count]
        tags[tag] = list(struct.unpack(order + form, where[:size * count]))
    return tags


TIFF_COMPRESSION, TIFF_SAMPLES, TIFF_STRIP_OFFSETS, TIFF_EXTRA_SAMPLES = 259, 277, 273, 338


def magick_tiff(name: str, width: int, height: int, *options: str, compression: List[int],
                strips: int = 1, extra: Optional[int] = None, grey: bool = False,
                ext: str = ".tif") -> Case:
    """A TIFF written by ImageMagick from known pixels; its tags must show
    the compression, the number of strips and the kind of alpha (extra
    sample 1 premultiplied, 2 straight) asked for."""
    rng = rng_for(name)
    channels = 1 if grey else 3 if extra is None else 4
    samples = [tuple(rng.randrange(256) for _ in range(channels)) for _ in range(width * height)]
    kind = {1: "gray", 3: "rgb", 4: "rgba"}[channels]
    data = run(["convert", "-size", f"{width}x{height}", "-depth", "8", f"{kind}:-", *options, "tif:-"],
               bytes(v for s in samples for v in s))
    tags = tiff_tags(data)
    got = (tags.get(TIFF_COMPRESSION, [1])[0], len(tags.get(TIFF_STRIP_OFFSETS, [])),
           tags.get(TIFF_SAMPLES, [1])[0], tags.get(TIFF_EXTRA_SAMPLES, [None])[0])
    must(got[0] in compression and got[1:] == (strips, channels, extra),
         f"ImageMagick wrote compression {got[0]}, {got[1]} strips, {got[2]} samples, extra {got[3]}")
    picture = [(s[0],) * 3 if grey else s[:3] for s in samples]
    alpha = [s[3] if extra else 255 for s in samples]
    case = Case(data, width, height, 32 if extra else 24, picture, ext=ext, alpha=alpha)
    if extra == 1:
        # Stored premultiplied, the colours of translucent pixels are no longer
        # the ones written; both decoders divide by the alpha again.
        case.want = None
        case.note = "premultiplied alpha: the colours compared with ImageMagick's decode"
    return case


# ------------------------------------------------------------------ BMP of other versions

BI_RLE8, BI_RLE4, BI_BITFIELDS = 1, 2, 3
BGRA_MASKS = (0xFF0000, 0xFF00, 0xFF, 0xFF000000)


def info_header(size: int, width: int, height: int, bits: int, compression: int = 0,
                image_size: int = 0, clr_used: int = 0, masks=(0, 0, 0, 0)) -> bytes:
    """A bitmap info header of 12 (core), 40, 108 (version 4) or 124
    (version 5) bytes; negative heights are top-down."""
    if size == 12:
        return struct.pack("<IHHHH", 12, width, height, 1, bits)
    head = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, image_size,
                       2835, 2835, clr_used, 0)
    if size >= 108:
        # The masks, then the colour space: sRGB, no end points or gammas.
        head += struct.pack("<IIII", *masks) + b"BGRs" + bytes(48)
    if size == 124:
        head += struct.pack("<IIII", 4, 0, 0, 0)   # LCS_GM_IMAGES, no profile
    return head


def bmp_file(info: bytes, pixel_bytes: bytes, table: bytes = b"", masks: bytes = b"") -> bytes:
    """A bitmap file: the masks go between a 40-byte header and the table."""
    offset = 14 + len(info) + len(masks) + len(table)
    return (struct.pack("<2sIHHI", b"BM", offset + len(pixel_bytes), 0, 0, offset)
            + info + masks + table + pixel_bytes)


def rows_bottom_up(rows: List[bytes]) -> bytes:
    """Rows given top first, padded to 4 bytes and stored bottom first."""
    return b"".join(row.ljust((len(row) + 3) // 4 * 4, b"\0") for row in reversed(rows))


def pack_indices(line: List[int], bits: int) -> bytes:
    return png_row(line, bits)   # the same packing: leftmost pixel in the high bits


def bmp_info(data: bytes) -> dict:
    """Header size, depth and compression of a bitmap file, and the masks
    when it has them."""
    size = struct.unpack_from("<I", data, 14)[0]
    if size == 12:
        _, width, height, _, bits = struct.unpack_from("<IHHHH", data, 14)
        return dict(size=size, width=width, height=height, bits=bits, compression=0, masks=None)
    _, width, height, _, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    # The masks follow a 40-byte header, or are its next fields in later ones.
    masks = struct.unpack_from("<III", data, 54) if size >= 52 or compression == BI_BITFIELDS else None
    return dict(size=size, width=width, height=height, bits=bits, compression=compression, masks=masks)


def bmp_pixel_words(data: bytes, width: int, height: int) -> List[int]:
    """The 16-bit pixels of an uncompressed bottom-up bitmap, top row first."""
    offset = struct.unpack_from("<I", data, 10)[0]
    row_bytes = (16 * width + 31) // 32 * 4
    return [struct.unpack_from("<H", data, offset + (height - 1 - y) * row_bytes + 2 * x)[0]
            for y in range(height) for x in range(width)]


def replicate(v: int, bits: int) -> int:
    """A bits-wide channel spread over 8 bits by repeating its high bits."""
    v <<= 8 - bits
    return v | (v >> bits)


def magick_bmp_default(name: str, width: int, height: int, kind: str) -> Case:
    """A BMP from ImageMagick's defaults (no format asked for): version-5
    header, 24-bit for opaque pictures, 32-bit bit fields with alpha for
    transparent ones, RLE8 for pictures of few colours."""
    rng = rng_for(name)
    if kind == "palette":
        palette = random_colours(rng, 40)
        picture = [palette[i] for i in random_indices(rng, width, height, 40, repeat=0.6)]
        alpha = opaque(picture)
        raw, options, shape = bytes(c for p in picture for c in p), ["rgb:-", "-type", "Palette"], (8, BI_RLE8)
    else:
        picture = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(width * height)]
        alpha = [rng.randrange(256) for _ in picture] if kind == "alpha" else opaque(picture)
        if kind == "alpha":
            raw, options, shape = bytes(c for p, a in zip(picture, alpha) for c in (*p, a)), ["rgba:-"], (32, BI_BITFIELDS)
        else:
            raw, options, shape = bytes(c for p in picture for c in p), ["rgb:-"], (24, 0)
    data = run(["convert", "-size", f"{width}x{height}", "-depth", "8", *options, "bmp:-"], raw)
    h = bmp_info(data)
    must((h["size"], h["bits"], h["compression"]) == (124, *shape),
         f"ImageMagick wrote a {h['size']}-byte header, {h['bits']} bits, compression {h['compression']}")
    # Run-length frames keep their depth and colour table.
    return Case(data, width, height, {"alpha": 32, "palette": 8}.get(kind, 24), picture, alpha=alpha)


def bmp_v4(name: str, width: int, height: int, bits: int, *, top_down: bool = False) -> Case:
    """A version-4 (108-byte header) bitmap: 24-bit, or 32-bit bit fields
    with an alpha mask."""
    rng = rng_for(name)
    picture = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(width * height)]
    alpha = [rng.randrange(256) for _ in picture] if bits == 32 else opaque(picture)
    rows = [b"".join(bytes((b, g, r, a))[:bits // 8]
                     for (r, g, b), a in zip(picture[y * width:(y + 1) * width], alpha[y * width:(y + 1) * width]))
            for y in range(height)]
    pixel_bytes = rows_bottom_up(rows[::-1] if top_down else rows)
    info = info_header(108, width, -height if top_down else height, bits,
                       BI_BITFIELDS if bits == 32 else 0, len(pixel_bytes), masks=BGRA_MASKS)
    return Case(bmp_file(info, pixel_bytes), width, height, bits, picture, alpha=alpha)


def bmp32_bitfields_masks_only(name: str, width: int, height: int) -> Case:
    """32-bit bit fields behind a 40-byte header: three masks and no alpha
    mask, so the fourth byte is not alpha whatever it holds."""
    rng = rng_for(name)
    picture = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(width * height)]
    rows = [b"".join(bytes((b, g, r, rng.randrange(256))) for r, g, b in picture[y * width:(y + 1) * width])
            for y in range(height)]
    pixel_bytes = rows_bottom_up(rows)
    data = bmp_file(info_header(40, width, height, 32, BI_BITFIELDS, len(pixel_bytes)), pixel_bytes,
                    masks=struct.pack("<III", *BGRA_MASKS[:3]))
    return Case(data, width, height, 24, picture, alpha=opaque(picture))


def bmp16_bitfields(name: str, width: int, height: int, green_bits: int) -> Case:
    """A 16-bit bit-field bitmap behind a 40-byte header: 565 or 555, every
    value of every channel present."""
    must(width * height >= 64, "too few pixels for every value")
    words = [((k % 32) << (5 + green_bits)) | ((k * 5) % (1 << green_bits)) << 5 | (k * 3) % 32
             for k in range(width * height)]
    rows = [b"".join(struct.pack("<H", w) for w in words[y * width:(y + 1) * width]) for y in range(height)]
    pixel_bytes = rows_bottom_up(rows)
    masks = (0xF800, 0x7E0, 0x1F) if green_bits == 6 else (0x7C00, 0x3E0, 0x1F)
    data = bmp_file(info_header(40, width, height, 16, BI_BITFIELDS, len(pixel_bytes)), pixel_bytes,
                    masks=struct.pack("<III", *masks))
    picture = [word_565_555(w, green_bits) for w in words]
    return Case(data, width, height, 24, picture, alpha=opaque(picture))


def word_565_555(word: int, green_bits: int) -> RGB:
    red_shift = 5 + green_bits
    return (replicate(word >> red_shift & 31, 5), replicate(word >> 5 & ((1 << green_bits) - 1), green_bits),
            replicate(word & 31, 5))


def ffmpeg_bmp16(name: str, width: int, height: int, pix_fmt: str) -> Case:
    """A 16-bit BMP written by ffmpeg from random pixels: rgb565 comes as
    bit fields behind a 40-byte header (the imaging component's), rgb555 as
    a plain 16-bit file (our bitmap reader's)."""
    rng = rng_for(name)
    raw = bytes(rng.randrange(256) for _ in range(width * height * 3))
    data = run(["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", f"{width}x{height}",
                "-i", "-", "-frames:v", "1", "-pix_fmt", pix_fmt, "-c:v", "bmp", "-f", "image2pipe", "-"], raw)
    h = bmp_info(data)
    shape = (40, 16, BI_BITFIELDS) if pix_fmt == "rgb565" else (40, 16, 0)
    must((h["size"], h["bits"], h["compression"], h["width"], h["height"]) == (*shape, width, height),
         f"ffmpeg wrote a {h['size']}-byte header, {h['bits']} bits, compression {h['compression']}, "
         f"{h['width']}x{h['height']}")
    words = bmp_pixel_words(data, width, height)
    if pix_fmt == "rgb565":
        must(h["masks"] == (0xF800, 0x7E0, 0x1F), f"ffmpeg wrote masks {h['masks']}")
        picture = [word_565_555(w, 6) for w in words]
        return Case(data, width, height, 24, picture, alpha=opaque(picture))
    case = Case(data, width, height, 16, [word_rgb(w, ours_5bit) for w in words],
                im_want=[word_565_555(w, 5) for w in words])
    case.note = "plain 16-bit: ours serves 5-bit channels as v<<3, ImageMagick replicates the bits"
    return case


# RLE streams as operations: ("run", count, index or pair of indices),
# ("abs", [indices]), ("eol",), ("delta", right, up), ("eob",).
def rle_bytes(ops: list, bits: int) -> bytes:
    out = bytearray()
    for op in ops:
        if op[0] == "run":
            out += bytes((op[1], op[2] if bits == 8 else op[2][0] << 4 | op[2][1]))
        elif op[0] == "abs":
            packed = pack_indices(op[1], bits)
            out += bytes((0, len(op[1]))) + packed + bytes(len(packed) % 2)
        elif op[0] == "eol":
            out += b"\0\0"
        elif op[0] == "eob":
            out += b"\0\1"
        else:
            out += bytes((0, 2, op[1], op[2]))
    return bytes(out)


def rle_picture(ops: list, width: int, height: int, bits: int) -> List[Optional[int]]:
    """The indices the stream sets, top row first; None where it skips."""
    rows = [[None] * width for _ in range(height)]   # bottom row first, as stored
    x = y = 0
    for op in ops:
        if op[0] in ("run", "abs"):
            values = op[1] if op[0] == "abs" else [op[2] if bits == 8 else op[2][i % 2] for i in range(op[1])]
            for v in values:
                if x < width and y < height:
                    rows[y][x] = v
                x += 1
        elif op[0] == "eol":
            x, y = 0, y + 1
        elif op[0] == "delta":
            x, y = x + op[1], y + op[2]
        else:
            break
    return [v for row in reversed(rows) for v in row]


def bmp_rle(name: str, bits: int) -> Case:
    """An RLE8 or RLE4 bitmap, 13 by 7, written code by code: encoded runs of
    odd and even length, absolute runs that need padding, end-of-line codes
    before the row end, deltas across a row and over rows, and an end of
    bitmap before the last row is full."""
    rng = rng_for(name)
    width, height = 13, 7
    palette = random_colours(rng, 1 << bits)
    pair = (lambda a, b: a) if bits == 8 else (lambda a, b: (a, b))
    ops = [
        # bottom row, full: runs and an absolute run that ends at the row end
        ("run", 5, pair(3, 4)), ("abs", [5, 6, 7, 8]), ("run", 4, pair(9, 10)), ("eol",),
        # a run, a delta across the row, three pixels, the rest skipped
        ("run", 3, pair(11, 12)), ("delta", 4, 0), ("abs", [1, 2, 3]), ("eol",),
        # three pixels, then a delta two rows up and right
        ("abs", [4, 5, 6]), ("delta", 2, 2), ("run", 2, pair(13, 14)), ("eol",),
        ("run", 13, pair(2, 15)), ("eol",),
        # a delta that moves nowhere, six pixels, and the end
        ("delta", 0, 0), ("run", 6, pair(15, 1)), ("eob",),
    ]
    data_bytes = rle_bytes(ops, bits)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    data = bmp_file(info_header(40, width, height, bits, BI_RLE8 if bits == 8 else BI_RLE4, len(data_bytes),
                                clr_used=len(palette)), data_bytes, table)
    indices = rle_picture(ops, width, height, bits)
    want = [palette[0] if i is None else palette[i] for i in indices]
    case = Case(data, width, height, bits, want, alpha=opaque(want))
    case.note = ("skipped pixels show colour 0, as in ImageMagick; ImageMagick warns of an "
                 "unexpected end of file when the bitmap ends before its last row is full")
    case.im_warning = "unexpected end-of-file"
    return case


def magick_core_bmp(name: str, width: int, height: int, colours: int) -> Case:
    """A BMP with the 12-byte core header, from ImageMagick's BMP2 writer:
    24-bit, or 8-bit with a table of 3-byte entries for few colours."""
    rng = rng_for(name)
    if colours:
        palette = random_colours(rng, colours)
        picture = [palette[i] for i in random_indices(rng, width, height, colours)]
        options = ["-type", "Palette"]
    else:
        picture = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(width * height)]
        options = ["-type", "TrueColor"]
    data = run(["convert", "-size", f"{width}x{height}", "-depth", "8", "rgb:-", *options, "BMP2:-"],
               bytes(c for p in picture for c in p))
    h = bmp_info(data)
    must((h["size"], h["bits"]) == (12, 8 if colours else 24),
         f"ImageMagick wrote a {h['size']}-byte header, {h['bits']} bits")
    return Case(data, width, height, 24, picture, alpha=opaque(picture))


def own_core_bmp(name: str, width: int, height: int, bits: int) -> Case:
    """A core-header bitmap of 1 or 4 bits written here."""
    rng = rng_for(name)
    palette = random_colours(rng, 1 << bits)
    indices = random_indices(rng, width, height, 1 << bits)
    rows = [pack_indices(indices[y * width:(y + 1) * width], bits) for y in range(height)]
    table = b"".join(bytes((b, g, r)) for r, g, b in palette)
    data = bmp_file(info_header(12, width, height, bits), rows_bottom_up(rows), table)
    picture = [palette[i] for i in indices]
    return Case(data, width, height, 24, picture, alpha=opaque(picture))


# ------------------------------------------------------------------ fixtures

FIXTURES: List[Tuple[str, Callable[[str], Case]]] = [
    # BMP from ImageMagick; odd widths so that rows carry padding.
    ("bmp1_odd",            lambda n: magick_bmp(n, 37, 5, 2, 1, "-type", "Bilevel")),
    ("bmp4_odd",            lambda n: magick_bmp(n, 13, 4, 16, 4, "-type", "Palette")),
    ("bmp4_9colours",       lambda n: magick_bmp(n, 11, 3, 9, 4, "-colors", "16")),
    ("bmp8_odd",            lambda n: magick_bmp(n, 15, 6, 200, 8, "-type", "Palette")),
    ("bmp24_odd",           lambda n: magick_bmp(n, 9, 7, 300, 24, "-type", "TrueColor")),
    # BMP written here: header variants.
    ("bmp8_clrused5",       lambda n: own_bmp(n, 11, 4, 8, 5, clr_used=5)),
    ("bmp8_clrused0",       lambda n: own_bmp(n, 7, 3, 8, 40)),
    ("bmp4_clrused3",       lambda n: own_bmp(n, 9, 3, 4, 3, clr_used=3)),
    ("bmp1_clrused0",       lambda n: own_bmp(n, 35, 3, 1, 2)),
    ("bmp24_sizeimage0",    lambda n: own_bmp(n, 5, 3, 24, size_image=0)),
    ("bmp8_sizeimage0",     lambda n: own_bmp(n, 6, 2, 8, 17, size_image=0, clr_used=17)),
    ("bmp8_offbits0",       lambda n: own_bmp(n, 9, 4, 8, 20, clr_used=20, off_bits=0)),
    ("bmp24_offbits0",      lambda n: own_bmp(n, 7, 2, 24, off_bits=0)),
    ("bmp24_topdown",       lambda n: own_bmp(n, 7, 5, 24, top_down=True)),
    ("bmp8_topdown",        lambda n: own_bmp(n, 5, 4, 8, 30, top_down=True)),
    ("bmp4_topdown",        lambda n: own_bmp(n, 9, 3, 4, 16, top_down=True)),
    ("bmp24_sizeimage_short", lambda n: own_bmp(n, 9, 4, 24, size_image=20)),
    ("bmp8_sizeimage_short", lambda n: own_bmp(n, 10, 3, 8, 12, size_image=4)),
    # TGA, uncompressed.
    ("tga1_map24_bottom",   lambda n: tga(n, 1, 7, 3, 8, map_entry=24, top=False)),
    ("tga1_map16_top",      lambda n: tga(n, 1, 9, 4, 8, map_entry=16)),
    ("tga1_map24_first2",   lambda n: tga(n, 1, 5, 3, 8, map_entry=24, first=2)),
    ("tga2_16_top",         lambda n: tga(n, 2, 11, 3, 16)),
    ("tga2_15_bottom",      lambda n: tga(n, 2, 5, 4, 15, top=False)),
    ("tga2_24_bottom",      lambda n: tga(n, 2, 7, 5, 24, top=False)),
    ("tga2_24_top",         lambda n: tga(n, 2, 7, 5, 24)),
    ("tga2_32_bottom",      lambda n: tga(n, 2, 5, 3, 32, top=False)),
    ("tga2_24_rightleft",   lambda n: tga(n, 2, 5, 3, 24, right_to_left=True, top=False)),
    ("tga3_8_bottom",       lambda n: tga(n, 3, 17, 3, 8, top=False)),
    ("tga3_8_top",          lambda n: tga(n, 3, 9, 2, 8)),
    # TGA, run-length encoded; packets end at row ends.
    ("tga9_map24_top",      lambda n: tga(n, 9, 23, 4, 8, map_entry=24)),
    ("tga9_map16_bottom",   lambda n: tga(n, 9, 21, 3, 8, map_entry=16, top=False)),
    ("tga10_16_bottom",     lambda n: tga(n, 10, 19, 4, 16, top=False)),
    ("tga10_24_top",        lambda n: tga(n, 10, 25, 5, 24)),
    ("tga10_32_bottom",     lambda n: tga(n, 10, 17, 4, 32, top=False)),
    ("tga10_24_rightleft",  lambda n: tga(n, 10, 13, 3, 24, right_to_left=True)),
    ("tga11_8_bottom",      lambda n: tga(n, 11, 29, 3, 8, top=False)),
    ("tga11_8_top",         lambda n: tga(n, 11, 15, 4, 8)),
    # Packets that run over row ends.
    ("tga10_24_crossing",   lambda n: tga(n, 10, 9, 4, 24, crossing=True)),
    # Through the imaging component: PNG written here.
    ("png_rgb8",            lambda n: png(n, 13, 7, 2, 8)),
    ("png_rgba8",           lambda n: png(n, 11, 5, 6, 8)),
    ("png_grey8",           lambda n: png(n, 9, 4, 0, 8)),
    ("png_grey4",           lambda n: png(n, 15, 3, 0, 4)),
    ("png_grey_alpha8",     lambda n: png(n, 7, 6, 4, 8)),
    ("png_palette8",        lambda n: png(n, 13, 5, 3, 8, colours=150)),
    ("png_palette4",        lambda n: png(n, 11, 3, 3, 4, colours=13)),
    ("png_palette8_trns",   lambda n: png(n, 9, 5, 3, 8, colours=60, trns=True)),
    ("png_grey8_trns",      lambda n: png(n, 11, 4, 0, 8, trns=True)),
    ("png_rgb8_trns",       lambda n: png(n, 7, 5, 2, 8, trns=True)),
    ("png_rgb16",           lambda n: png(n, 13, 5, 2, 16)),
    ("png_rgba16",          lambda n: png(n, 9, 3, 6, 16)),
    ("png_rgb8_adam7",      lambda n: png(n, 19, 11, 2, 8, interlace=True)),
    # Passes 2, 4 and 6 hold no pixels at a width of 3 or less.
    ("png_palette4_adam7_small", lambda n: png(n, 3, 5, 3, 4, colours=11, interlace=True)),
    # JPEG from ImageMagick; its default quality (92) keeps the chroma whole.
    ("jpeg_baseline",       lambda n: jpeg(n, 37, 21, tolerance=0)),
    ("jpeg_baseline_420",   lambda n: jpeg(n, 37, 21, "-quality", "85", "-sampling-factor", "2x2",
                                           tolerance=6, sampling=0x22, ext=".jpeg")),
    ("jpeg_progressive_420", lambda n: jpeg(n, 33, 19, "-quality", "85", "-sampling-factor", "2x2",
                                            "-interlace", "JPEG", tolerance=3, progressive=True, sampling=0x22)),
    ("jpeg_grey",           lambda n: jpeg(n, 29, 11, tolerance=0, grey=True)),
    # CMYK (Adobe's inverted form): the two round the conversion to RGB
    # differently.
    ("jpeg_cmyk",           lambda n: jpeg(n, 17, 9, "-colorspace", "CMYK", tolerance=1, components=4)),
    # TIFF from ImageMagick.
    ("tiff_none",           lambda n: magick_tiff(n, 13, 7, "-compress", "None", compression=[1])),
    ("tiff_lzw",            lambda n: magick_tiff(n, 11, 6, "-compress", "LZW", compression=[5], ext=".tiff")),
    ("tiff_deflate",        lambda n: magick_tiff(n, 9, 5, "-compress", "Zip", compression=[8, 32946])),
    ("tiff_lzw_strips",     lambda n: magick_tiff(n, 13, 7, "-compress", "LZW", "-define", "tiff:rows-per-strip=2",
                                                  compression=[5], strips=4)),
    ("tiff_grey",           lambda n: magick_tiff(n, 7, 5, "-compress", "LZW", compression=[5], grey=True)),
    ("tiff_rgba",           lambda n: magick_tiff(n, 11, 5, "-compress", "LZW", compression=[5], extra=2)),
    ("tiff_rgba_premultiplied", lambda n: magick_tiff(n, 9, 4, "-compress", "LZW", "-define", "tiff:alpha=associated",
                                                      compression=[5], extra=1)),
    # BMP that the bitmap reader leaves to the imaging component.
    ("bmp_v5_magick_24",    lambda n: magick_bmp_default(n, 13, 7, "opaque")),
    ("bmp_v5_magick_alpha", lambda n: magick_bmp_default(n, 11, 5, "alpha")),
    ("bmp_v5_magick_rle8",  lambda n: magick_bmp_default(n, 15, 6, "palette")),
    ("bmp_v4_24",           lambda n: bmp_v4(n, 9, 5, 24)),
    ("bmp_v4_24_topdown",   lambda n: bmp_v4(n, 7, 4, 24, top_down=True)),
    ("bmp_v4_32_alpha",     lambda n: bmp_v4(n, 11, 3, 32)),
    ("bmp32_bitfields",     lambda n: bmp32_bitfields_masks_only(n, 9, 4)),
    ("bmp16_565",           lambda n: bmp16_bitfields(n, 13, 7, 6)),
    ("bmp16_555_bitfields", lambda n: bmp16_bitfields(n, 13, 7, 5)),
    ("bmp16_565_ffmpeg",    lambda n: ffmpeg_bmp16(n, 13, 7, "rgb565")),
    ("bmp16_555_ffmpeg",    lambda n: ffmpeg_bmp16(n, 11, 5, "rgb555")),
    ("bmp_rle8_delta",      lambda n: bmp_rle(n, 8)),
    ("bmp_rle4_delta",      lambda n: bmp_rle(n, 4)),
    ("bmp_core24_magick",   lambda n: magick_core_bmp(n, 13, 5, 0)),
    ("bmp_core8_magick",    lambda n: magick_core_bmp(n, 11, 4, 30)),
    ("bmp_core4",           lambda n: own_core_bmp(n, 9, 3, 4)),
    ("bmp_core1",           lambda n: own_core_bmp(n, 19, 3, 1)),
]


# ------------------------------------------------------------------ running

def run(command: List[str], stdin: bytes = b"", accept: str = "") -> bytes:
    """The command's output; a failure is accepted when its message holds
    the text accept."""
    done = subprocess.run(command, input=stdin, capture_output=True)
    if done.returncode != 0 and not (accept and accept in done.stderr.decode(errors="replace")):
        message = "; ".join(done.stderr.decode(errors="replace").split("\n")).strip("; ")
        raise FixtureError(f"{command[0]} failed: {message}")
    return done.stdout


def windows_path(path: str) -> str:
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_dibdump(args, jobs: List[Tuple[str, str, str]]) -> dict:
    """Decodes all files in one Wine run; the report of each, by file.  A
    job writes the picture as RGB or, with an RGBA path, as RGBA."""
    listing = os.path.join(args.work, "jobs.txt")
    with open(listing, "w", newline="\n") as f:
        for path, rgb, rgba in jobs:
            f.write(f"{windows_path(path)}\t{windows_path(rgb) if rgb else ''}\t\t"
                    f"{windows_path(rgba) if rgba else ''}\n")
    done = subprocess.run([args.wine_run, args.prefix, args.dump, "--batch", windows_path(listing)],
                          capture_output=True, text=True, errors="replace")
    if done.returncode not in (0, 1):
        sys.exit(f"dibdump failed ({done.returncode}): {done.stderr.strip()}")
    reports, current = {}, None
    for line in done.stdout.splitlines():
        name, _, value = line.strip().partition(": ")
        if name == "file":
            current = reports.setdefault(value, {})
        elif current is not None:
            current[name] = value
    return reports


def pixels_of(data: bytes, channels: int) -> List[tuple]:
    return [tuple(data[k:k + channels]) for k in range(0, len(data) - channels + 1, channels)]


def show(pixel: tuple) -> str:
    return "(" + ",".join(str(v) for v in pixel) + ")"


def difference(a: tuple, b: tuple) -> int:
    return max(abs(x - y) for x, y in zip(a, b))


def compare(name: str, who: str, got: List[tuple], want: List[Optional[tuple]], width: int,
            tolerance: int = 0) -> List[str]:
    """Every pixel that want defines, each channel within the tolerance."""
    if len(got) != len(want):
        return [f"{name}: {who} gave {len(got)} pixels, expected {len(want)}"]
    within = f" within {tolerance}" if tolerance else ""
    problems = [f"{name}: pixel ({k % width},{k // width}): {who} {show(g)} expected {show(w)}{within}"
                for k, (g, w) in enumerate(zip(got, want)) if w is not None and difference(g, w) > tolerance]
    if len(problems) > MAX_REPORTED:
        problems = problems[:MAX_REPORTED] + [f"{name}: ... {len(problems) - MAX_REPORTED} more "
                                              f"{who} mismatches"]
    return problems


def with_alpha(picture: List[Optional[RGB]], alpha: Optional[List[int]]) -> List[Optional[tuple]]:
    if alpha is None:
        return picture
    return [None if p is None else (*p, a) for p, a in zip(picture, alpha)]


def check_report(name: str, report: dict, case: Case) -> List[str]:
    if "error" in report:
        return [f"{name}: dibdump: {report['error']}"]
    expected = {"biWidth": str(case.width), "biHeight": str(case.height),
                "biBitCount": str(case.bits), "valid": "yes"}
    return [f"{name}: {field} is {report.get(field)}, expected {value}"
            for field, value in expected.items() if report.get(field) != value]


def check_case(name: str, case: Case, report: dict, path: str, ours_path: str, work: str) -> Tuple[List[str], List[str]]:
    """What is wrong with the case, and notes on what was measured."""
    channels = 3 if case.alpha is None else 4
    issues, notes = [], [case.note] if case.note else []
    im_path = path
    if case.im_data is not None:
        im_path = os.path.join(work, name + ".magick" + case.ext)
        with open(im_path, "wb") as f:
            f.write(case.im_data)
    reference = None if case.want is None else with_alpha(case.want, case.alpha)
    try:
        # ImageMagick keeps a bottom-up TGA's rows in file order and only
        # labels the image BottomLeft; -auto-orient turns it upright.
        magick = pixels_of(run(["convert", im_path, "-auto-orient", "-depth", "8",
                                "rgb:-" if channels == 3 else "rgba:-"], accept=case.im_warning), channels)
        if case.want is None:
            reference = magick
        else:
            issues += compare(name, "ImageMagick", magick, with_alpha(case.im_want or case.want, case.alpha),
                              case.width, case.im_tolerance)
    except FixtureError as e:
        issues.append(f"{name}: {e}")

    report_issues = check_report(name, report, case)
    issues += report_issues
    if report_issues or reference is None:
        return issues, notes
    with open(ours_path, "rb") as f:
        ours = pixels_of(f.read(), channels)
    issues += compare(name, "ours", ours, reference, case.width, case.tolerance)
    if case.tolerance and len(ours) == len(reference):
        notes.append(f"largest difference {max(difference(o, r) for o, r in zip(ours, reference))}, "
                     f"allowed {case.tolerance}")
    undefined = [o for o, r in zip(ours, reference) if r is None]
    if undefined:
        notes.append(f"{sum(1 for o in undefined if any(o[:3]))} of the {len(undefined)} skipped pixels "
                     f"came out other than black in this run")
    return issues, notes


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wine-run", required=True, help="cmake/wine-run.sh")
    parser.add_argument("--prefix", required=True, help="Wine prefix")
    parser.add_argument("--dump", required=True, help="dibdump.exe")
    parser.add_argument("--work", required=True, help="folder for fixtures and results")
    parser.add_argument("--only", help="run the fixtures whose names contain this text")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)

    fixtures = [(n, make) for n, make in FIXTURES if not args.only or args.only in n]
    cases, problems, jobs, paths = {}, {}, [], {}
    for name, make in fixtures:
        problems[name] = []
        try:
            case = make(name)
        except FixtureError as e:
            problems[name].append(f"{name}: fixture not made: {e}")
            continue
        cases[name] = case
        path = os.path.join(args.work, name + case.ext)
        with open(path, "wb") as f:
            f.write(case.data)
        ours = os.path.join(args.work, name + (".ours.rgb" if case.alpha is None else ".ours.rgba"))
        jobs.append((path, ours if case.alpha is None else "", ours if case.alpha is not None else ""))
        paths[name] = (path, ours)

    reports = run_dibdump(args, jobs)

    todo = []
    for name, case in cases.items():
        path, ours = paths[name]
        issues, notes = check_case(name, case, reports.get(windows_path(path), {"error": "no report"}),
                                   path, ours, args.work)
        if case.todo:
            if issues:
                todo.append(name)
                print(f"{name}: todo: {case.todo}")
                for line in issues:
                    print(f"    todo: {line}")
                continue
            issues = [f"{name}: passes, but is marked todo: the fault is gone, the mark must go"]
        problems[name] += issues
        if not issues:
            for note in notes:
                print(f"{name}: note: {note}")

    failed = [name for name in problems if problems[name]]
    for name in failed:
        for line in problems[name]:
            print(line)
    if todo:
        print(f"{len(todo)} known faults marked todo: {', '.join(todo)}")
    print(f"{len(problems) - len(failed) - len(todo)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
