#!/usr/bin/env python3
"""Differential test of the frame readers.

Every fixture is made from known pixels: BMP files written by ImageMagick or
by the writers below, TGA files written byte by byte here.  dibdump decodes
them all in one Wine run (our readers); ImageMagick decodes them again.
Every pixel of both results is compared with what the known pixels say it
must be.  A mismatch names the fixture, the pixel (x, y from the top) and
both values; the last line is "N passed, M failed", counted in fixtures.
"""

import argparse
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
    want: List[RGB]                 # our reader's picture, top row first
    im_want: Optional[List[RGB]] = None   # ImageMagick's, when it differs by design
    im_data: Optional[bytes] = None       # an equivalent file for ImageMagick
    note: str = ""                  # why ImageMagick gets another file or picture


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
                im_want=im_want if im_want != want else None)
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
]


# ------------------------------------------------------------------ running

def run(command: List[str], stdin: bytes = b"") -> bytes:
    done = subprocess.run(command, input=stdin, capture_output=True)
    if done.returncode != 0:
        message = "; ".join(done.stderr.decode(errors="replace").split("\n")).strip("; ")
        raise FixtureError(f"{command[0]} failed: {message}")
    return done.stdout


def windows_path(path: str) -> str:
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_dibdump(args, jobs: List[Tuple[str, str]]) -> dict:
    """Decodes all files in one Wine run; the report of each, by file."""
    listing = os.path.join(args.work, "jobs.txt")
    with open(listing, "w", newline="\n") as f:
        for path, rgb in jobs:
            f.write(f"{windows_path(path)}\t{windows_path(rgb)}\n")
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


def pixels_of(data: bytes) -> List[RGB]:
    return [tuple(data[k:k + 3]) for k in range(0, len(data) - 2, 3)]


def compare(name: str, who: str, got: bytes, want: List[RGB], width: int) -> List[str]:
    if len(got) != len(want) * 3:
        return [f"{name}: {who} gave {len(got)} bytes, expected {len(want) * 3}"]
    problems = []
    for k, (g, w) in enumerate(zip(pixels_of(got), want)):
        if g != w:
            problems.append(f"{name}: pixel ({k % width},{k // width}): "
                            f"{who} ({g[0]},{g[1]},{g[2]}) expected ({w[0]},{w[1]},{w[2]})")
    if len(problems) > MAX_REPORTED:
        problems = problems[:MAX_REPORTED] + [f"{name}: ... {len(problems) - MAX_REPORTED} more "
                                              f"{who} mismatches"]
    return problems


def check_report(name: str, report: dict, case: Case) -> List[str]:
    if "error" in report:
        return [f"{name}: dibdump: {report['error']}"]
    expected = {"biWidth": str(case.width), "biHeight": str(case.height),
                "biBitCount": str(case.bits), "valid": "yes"}
    return [f"{name}: {field} is {report.get(field)}, expected {value}"
            for field, value in expected.items() if report.get(field) != value]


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
    cases, problems, jobs = {}, {}, []
    for name, make in fixtures:
        problems[name] = []
        try:
            case = make(name)
        except FixtureError as e:
            problems[name].append(f"{name}: fixture not made: {e}")
            continue
        cases[name] = case
        ext = ".tga" if name.startswith("tga") else ".bmp"
        path = os.path.join(args.work, name + ext)
        with open(path, "wb") as f:
            f.write(case.data)
        jobs.append((path, os.path.join(args.work, name + ".ours.rgb")))

    reports = run_dibdump(args, jobs)

    for path, rgb_path in jobs:
        name = os.path.splitext(os.path.basename(path))[0]
        case = cases[name]
        report = reports.get(windows_path(path), {"error": "no report"})
        issues = check_report(name, report, case)
        if not issues:
            with open(rgb_path, "rb") as f:
                issues += compare(name, "ours", f.read(), case.want, case.width)

        im_path = path
        if case.im_data is not None:
            im_path = os.path.join(args.work, name + ".magick" + os.path.splitext(path)[1])
            with open(im_path, "wb") as f:
                f.write(case.im_data)
        try:
            # ImageMagick keeps a bottom-up TGA's rows in file order and only
            # labels the image BottomLeft; -auto-orient turns it upright.
            magick = run(["convert", im_path, "-auto-orient", "-depth", "8", "rgb:-"])
            issues += compare(name, "ImageMagick", magick, case.im_want or case.want, case.width)
        except FixtureError as e:
            issues.append(f"{name}: {e}")
        problems[name] += issues
        if case.note and not issues:
            print(f"{name}: note: {case.note}")

    failed = [name for name in problems if problems[name]]
    for name in failed:
        for line in problems[name]:
            print(line)
    print(f"{len(problems) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
