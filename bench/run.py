#!/usr/bin/env python3
"""Frame-throughput benchmark: KESTROVA through Wine's AVIFile library
against ffmpeg's image2 demuxer, a plain read of the same files and a memcpy
of the same frame bytes, all as time per frame.

    python3 bench/run.py [--runs N] [--arch i686|x86_64|both] [--cpu K]
                         [--only NAME[,NAME...]]

bench/run.sh builds what this needs first.  Sequences are made with ffmpeg's
testsrc2 under build/bench/seq (once; they stay out of git).  Every measure
runs --runs times, interleaved, with the client, its wineserver and ffmpeg
pinned to one CPU; the table gives medians and the spread (half the range,
as a share of the median).  ffmpeg's time per frame has its process start
taken out: (whole sequence - first frame alone) / (frames - 1).  The table
is printed and written to build/bench/results.md; bench/README.md says what
each column means.
"""

import argparse
import datetime
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time
from collections import namedtuple

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(ROOT, "build", "bench")
SEQ = os.path.join(BENCH, "seq")
PREFIX = os.path.join(BENCH, "wineprefix")

SETTINGS = "[Frame Sequence Settings]\r\nfWaveFile=0\r\nFrameRateInFPS=30\r\nfSaved=1\r\n"

# floor_target: the most our time per frame may be, as a multiple of the
# plain read of the file; only uncompressed files have one, since a
# compressed file's read says nothing about its decode.
# served: the pixel format the handler serves for these files, which ffmpeg
# is asked for too, so that both do the same job.
Sequence = namedtuple("Sequence", "name label frames size ext pix_fmt options floor_target served")
BMP_FLOOR, TGA_FLOOR = 1.15, 1.30
SEQUENCES = [
    Sequence("bmp24", "640×480 BMP 24-bit", 300, "640x480", "bmp", "bgr24", [], BMP_FLOOR, "bgr24"),
    Sequence("bmp8", "640×480 BMP 8-bit paletted", 300, "640x480", "bmp", "pal8", [], BMP_FLOOR, "pal8"),
    Sequence("tga24", "640×480 TGA 24-bit", 300, "640x480", "tga", "bgr24", ["-rle", "0"], TGA_FLOOR, "bgr24"),
    Sequence("tga24rle", "640×480 TGA 24-bit RLE", 300, "640x480", "tga", "bgr24", ["-rle", "1"], None, "bgr24"),
    Sequence("tga32rle", "640×480 TGA 32-bit RLE", 300, "640x480", "tga", "bgra", ["-rle", "1"], None, "bgra"),
    Sequence("png", "640×480 PNG 24-bit", 300, "640x480", "png", "rgb24", [], None, "bgr24"),
    Sequence("jpg", "640×480 JPEG", 300, "640x480", "jpg", "yuvj420p", ["-q:v", "3"], None, "bgr24"),
    Sequence("bmp24hd", "1920×1080 BMP 24-bit", 120, "1920x1080", "bmp", "bgr24", [], BMP_FLOOR, "bgr24"),
    Sequence("tga24hd", "1920×1080 TGA 24-bit", 120, "1920x1080", "tga", "bgr24", ["-rle", "0"], TGA_FLOOR,
             "bgr24"),
    Sequence("pnghd", "1920×1080 PNG 24-bit", 120, "1920x1080", "png", "rgb24", [], None, "bgr24"),
    Sequence("jpghd", "1920×1080 JPEG", 120, "1920x1080", "jpg", "yuvj420p", ["-q:v", "3"], None, "bgr24"),
    Sequence("bmp24uhd", "3840×2160 BMP 24-bit", 60, "3840x2160", "bmp", "bgr24", [], BMP_FLOOR, "bgr24"),
]
# Frames that the platform's imaging component decodes; its decoder alone
# is measured for them too.
IMAGING_EXTENSIONS = ("png", "jpg")
DISCOVERY = "discovery"
DISCOVERY_FRAMES = 20000
FFMPEG_TARGET = 1.0
MEMORY_TARGET_FRAMES = 3
DISCOVERY_TARGET = 2.0
OPEN_TARGET_MS = 10.0
CLIENT_TIMEOUT_S = 600

# AVIFile and COM results a failed open or read is likely to give.
HRESULT_NAMES = {
    0x80040154: "REGDB_E_CLASSNOTREG",
    0x80044065: "AVIERR_UNSUPPORTED",
    0x80044066: "AVIERR_BADFORMAT",
    0x80044067: "AVIERR_MEMORY",
    0x80044068: "AVIERR_INTERNAL",
    0x80044069: "AVIERR_BADFLAGS",
    0x8004406A: "AVIERR_BADPARAM",
    0x8004406B: "AVIERR_BADSIZE",
    0x8004406C: "AVIERR_BADHANDLE",
    0x8004406D: "AVIERR_FILEREAD",
    0x8004406E: "AVIERR_FILEWRITE",
    0x8004406F: "AVIERR_FILEOPEN",
    0x80044070: "AVIERR_COMPRESSOR",
    0x80044071: "AVIERR_NOCOMPRESSOR",
    0x80044072: "AVIERR_READONLY",
    0x80044073: "AVIERR_NODATA",
    0x80044074: "AVIERR_BUFFERTOOSMALL",
    0x80044075: "AVIERR_CANTCOMPRESS",
    0x800440C6: "AVIERR_USERABORT",
    0x800440C7: "AVIERR_ERROR",
    0x80004005: "E_FAIL",
    0x8007000E: "E_OUTOFMEMORY",
}


def log(text):
    print(text, file=sys.stderr, flush=True)


def wine_env():
    env = dict(os.environ)
    # No input-device drivers: they poll in the background and take the CPU
    # from the client.
    env.update(WINEPREFIX=PREFIX, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=;winebus.sys,wineusb.sys=d")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def winpath(path):
    out = subprocess.run(["winepath", "-w", path], env=wine_env(), capture_output=True, text=True, check=True)
    return out.stdout.strip()


def make_sequence(seq):
    folder = os.path.join(SEQ, seq.name)
    stamp = os.path.join(folder, ".made")
    want = " ".join([str(seq.frames), seq.size, seq.ext, seq.pix_fmt] + seq.options)
    if os.path.exists(stamp) and open(stamp).read() == want:
        return folder
    log(f"making {seq.name}: {want}")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"testsrc2=size={seq.size}:rate=30",
                    "-frames:v", str(seq.frames), "-pix_fmt", seq.pix_fmt] + seq.options
                   + ["-y", os.path.join(folder, f"walk%04d.{seq.ext}")], check=True)
    with open(os.path.join(folder, "walk0001.INI"), "w", newline="") as f:
        f.write(SETTINGS)
    with open(stamp, "w") as f:
        f.write(want)
    return folder


def make_discovery_sequence():
    """20 000 frames: one small bitmap, linked under every name."""
    folder = os.path.join(SEQ, "many")
    stamp = os.path.join(folder, ".made")
    if os.path.exists(stamp) and open(stamp).read() == str(DISCOVERY_FRAMES):
        return folder
    log(f"making many: {DISCOVERY_FRAMES} frames 16x16 bmp")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    first = os.path.join(folder, "walk00001.bmp")
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=16x16", "-frames:v", "1",
                    "-pix_fmt", "bgr24", "-y", first], check=True)
    for n in range(2, DISCOVERY_FRAMES + 1):
        os.link(first, os.path.join(folder, f"walk{n:05d}.bmp"))
    with open(os.path.join(folder, "walk00001.INI"), "w", newline="") as f:
        f.write(SETTINGS)
    with open(stamp, "w") as f:
        f.write(str(DISCOVERY_FRAMES))
    return folder


class ClientFailed(Exception):
    """The client ran but one of its calls failed; the text is for the table."""


def describe_failure(returncode, stderr):
    found = re.search(r"avibench: (.*) failed \((0x[0-9a-fA-F]+|0)\)", stderr)
    if not found:
        return f"client exit {returncode:#x}" if returncode > 255 else f"client exit {returncode}"
    call, code = found.group(1), int(found.group(2), 16)
    name = HRESULT_NAMES.get(code)
    hr = f"{code:#010x}" + (f" ({name})" if name else "")
    return f"not opened: {hr}" if call == "AVIFileOpen" else f"{call} failed: {hr}"


class Wine:
    """The benchmark's own prefix, with its server pinned to the client's
    CPU and its background services kept on the others."""

    def __init__(self, cpu):
        self.cpu = str(cpu)
        others = [str(c) for c in sorted(os.sched_getaffinity(0)) if c != cpu] or [self.cpu]
        # The tests' prefix may still have a server and services running.
        test_env = dict(wine_env(), WINEPREFIX=os.path.join(ROOT, "build", "wineprefix"))
        subprocess.run(["wineserver", "-k"], env=test_env, stderr=subprocess.DEVNULL)
        subprocess.run([os.path.join(ROOT, "cmake", "wine-prefix.sh"), PREFIX], env=wine_env(), check=True)
        self.stop()
        subprocess.run(["taskset", "-c", self.cpu, "wineserver", "-p"], env=wine_env(), check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["taskset", "-c", ",".join(others), "wineboot"], env=wine_env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=wine_env(), stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=wine_env(), stderr=subprocess.DEVNULL)

    def run(self, args):
        """The client's key=value lines; ClientFailed when it exits with an
        error it reported itself, RuntimeError for anything else."""
        ours = "avibench" in args[0] and args[1] in ("avifile", "open")
        try:
            out = subprocess.run(["taskset", "-c", self.cpu, "wine"] + args, env=wine_env(), capture_output=True,
                                 text=True, stdin=subprocess.DEVNULL, timeout=CLIENT_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            if ours:
                raise ClientFailed(f"no answer within {CLIENT_TIMEOUT_S} s")
            raise
        if out.returncode != 0:
            if ours:
                raise ClientFailed(describe_failure(out.returncode, out.stderr))
            raise RuntimeError(f"{' '.join(args)}: exit {out.returncode}\n{out.stdout}{out.stderr}")
        values = {}
        for line in out.stdout.splitlines():
            key, _, value = line.strip().partition("=")
            values[key] = value
        return values


def client(arch):
    return os.path.join(ROOT, "build", arch, "bin", "avibench.exe")


def ffmpeg_run(cpu, folder, seq, frames=None):
    """Seconds that ffmpeg's image2 decode of the sequence takes as a whole
    process, for every frame or only the first FRAMES."""
    args = ["taskset", "-c", str(cpu), "ffmpeg", "-v", "error", "-threads", "1", "-f", "image2", "-framerate",
            "30", "-i", os.path.join(folder, f"walk%04d.{seq.ext}")]
    if frames is not None:
        args += ["-frames:v", str(frames)]
    args += ["-f", "rawvideo", "-pix_fmt", seq.served, "-y", "/dev/null"]
    start = time.perf_counter()
    process = subprocess.Popen(args, stdin=subprocess.DEVNULL)
    _, status, _ = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"ffmpeg failed on {folder}")
    return seconds


def warm(folder):
    """Reads every file once, so that no measure pays for the disk."""
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            while f.read(1 << 20):
                pass


def median_spread(values):
    m = statistics.median(values)
    spread = (max(values) - min(values)) / 2 / abs(m) * 100 if m else 0.0
    return m, spread


def fmt(values, digits=0):
    if not values:
        return ""
    m, spread = median_spread(values)
    return f"{m:,.{digits}f} ±{spread:.0f}%"


def measure_sequence(wine, archs, seq, runs, cpu):
    folder = make_sequence(seq)
    first = winpath(os.path.join(folder, f"walk0001.{seq.ext}"))
    pattern = winpath(folder) + f"\\walk%04lu.{seq.ext}"
    ff_frame, ff_all, ff_first = [], [], []
    ours = {arch: [] for arch in archs}
    failed = {arch: None for arch in archs}
    floor = {arch: [] for arch in archs}
    copy = {arch: [] for arch in archs}
    decode = {arch: [] for arch in archs}
    log(f"measuring {seq.label}")
    warm(folder)
    for run in range(runs):
        # The first frame alone twice just before and twice just after the
        # whole sequence: its time swings more than the whole's, and a drift
        # evens out.
        firsts = [ffmpeg_run(cpu, folder, seq, 1) for _ in range(2)]
        whole = ffmpeg_run(cpu, folder, seq)
        firsts += [ffmpeg_run(cpu, folder, seq, 1) for _ in range(2)]
        start = statistics.median(firsts)
        ff_all.append(whole)
        ff_first.append(start)
        ff_frame.append((whole - start) / (seq.frames - 1))
        for arch in archs:
            if failed[arch] is None:
                try:
                    r = wine.run([client(arch), "avifile", first])
                    if int(r["frames"]) != seq.frames:
                        raise ClientFailed(f"read {r['frames']} of {seq.frames} frames")
                    ours[arch].append(r)
                except ClientFailed as e:
                    failed[arch] = str(e)
                    log(f"  {arch}: {e}")
            f = wine.run([client(arch), "floor", pattern, "1", str(seq.frames)])
            floor[arch].append(float(f["loop_s"]) / seq.frames)
            if ours[arch]:
                c = wine.run([client(arch), "memcpy", ours[arch][0]["frame_bytes"], str(seq.frames)])
                copy[arch].append(float(c["loop_s"]) / seq.frames)
            if seq.ext in IMAGING_EXTENSIONS:
                d = wine.run([client(arch), "decode", pattern, "1", str(seq.frames)])
                decode[arch].append(float(d["loop_s"]) / seq.frames)
    rows = []
    for arch in archs:
        done = ours[arch]
        row = dict(seq=seq, arch=arch, failed=failed[arch], floor=floor[arch], memcpy=copy[arch], decode=decode[arch],
                   ffmpeg=ff_frame, ffmpeg_all=ff_all, ffmpeg_first=ff_first)
        if done:
            frame_bytes = int(done[0]["frame_bytes"])
            row.update(
                open_ms=[float(r["open_s"]) * 1000 for r in done],
                ours=[float(r["loop_s"]) / seq.frames for r in done],
                frame_bytes=frame_bytes,
                peak=[int(r["end_peak_kb"]) * 1024 for r in done],
                # The client's own memory: all it had before the open, and
                # the frame buffer it reads into.
                baseline=[int(r["before_open_peak_kb"]) * 1024 + frame_bytes for r in done],
                # What the open, and the open and the reads, added to it, in
                # frames.
                over_open=[(int(r["after_open_peak_kb"]) - int(r["before_open_peak_kb"])) * 1024 / frame_bytes
                           for r in done],
                over=[(int(r["end_peak_kb"]) - int(r["before_open_peak_kb"])) * 1024 / frame_bytes - 1
                      for r in done])
        rows.append(row)
    return rows


def measure_discovery(wine, archs, runs):
    folder = make_discovery_sequence()
    first = winpath(os.path.join(folder, "walk00001.bmp"))
    pattern = winpath(folder) + "\\walk%05lu.bmp"
    log(f"measuring discovery of {DISCOVERY_FRAMES} frames")
    warm(folder)
    rows = []
    for arch in archs:
        opens, added, exists, failed = [], [], [], None
        for run in range(runs):
            if failed is None:
                try:
                    r = wine.run([client(arch), "open", first])
                    opens.append(float(r["open_s"]))
                    added.append((int(r["after_open_peak_kb"]) - int(r["before_open_peak_kb"])) / 1024)
                except ClientFailed as e:
                    failed = str(e)
            e = wine.run([client(arch), "exist", pattern, "1", str(DISCOVERY_FRAMES)])
            exists.append(float(e["loop_s"]))
        rows.append(dict(arch=arch, failed=failed, open_ms=[s * 1000 for s in opens], added_mb=added,
                         exist_ms=[s * 1000 for s in exists]))
    return rows


def measure(args, selected):
    wine = Wine(args.cpu)
    archs = ["i686", "x86_64"] if args.arch == "both" else [args.arch]
    for arch in archs:
        # The library as the installer ships it: stripped of its debugging
        # information, which would otherwise be loaded with it (about 2 MB).
        dll = os.path.join(BENCH, arch, "KESTROVA.dll")
        os.makedirs(os.path.dirname(dll), exist_ok=True)
        subprocess.run([f"{arch}-w64-mingw32-strip", "-o", dll,
                        os.path.join(ROOT, "build", arch, "bin", "KESTROVA.dll")], check=True)
        wine.run(["regsvr32", "/s", winpath(dll)])
    rows, discovery = [], []
    try:
        for seq in SEQUENCES:
            if seq.name in selected:
                rows += measure_sequence(wine, archs, seq, args.runs, args.cpu)
        if DISCOVERY in selected:
            discovery = measure_discovery(wine, archs, args.runs)
    finally:
        wine.stop()
    return rows, discovery


def us(values):
    return fmt([v * 1e6 for v in values], 1 if values and statistics.median(values) < 1e-4 else 0)


def check(ok, text):
    return f"{text} {'✓' if ok else '✗'}"


def sequence_table(rows):
    head = ("| sequence | arch | open ms | ours µs/frame | floor µs/frame | memcpy µs/frame | ffmpeg µs/frame "
            "| ffmpeg whole / first frame ms | ours/floor | ours/ffmpeg | peak MB (client baseline) "
            "| over baseline MB | over baseline, frames (after open) | targets |")
    lines = [head, "|" + "|".join(["---"] * (head.count("|") - 1)) + "|"]
    missed, unmeasured = [], []
    for row in rows:
        seq, arch = row["seq"], row["arch"]
        ffmpeg = statistics.median(row["ffmpeg"])
        floor = statistics.median(row["floor"])
        ff_cells = (f"{us(row['ffmpeg'])} | {statistics.median(row['ffmpeg_all']) * 1000:,.0f} / "
                    f"{statistics.median(row['ffmpeg_first']) * 1000:,.0f}")
        if "ours" not in row:
            lines.append(f"| {seq.label} | {arch} | {row['failed']} | | {us(row['floor'])} | | {ff_cells} "
                         f"| | | | | | not measured |")
            unmeasured.append(f"{seq.label} ({arch}): {row['failed']}")
            continue
        ours = statistics.median(row["ours"])
        floor_ratio, ffmpeg_ratio = ours / floor, ours / ffmpeg
        over = statistics.median(row["over"])
        targets = []
        if seq.floor_target is not None:
            ok = floor_ratio <= seq.floor_target
            targets.append(check(ok, f"floor ≤ {seq.floor_target:.2f}"))
            if not ok:
                missed.append(f"{seq.label} ({arch}): {floor_ratio:.2f}× the read floor's time a frame, "
                              f"target {seq.floor_target:.2f}× (over by {(floor_ratio / seq.floor_target - 1) * 100:.0f}%)")
        ok = ffmpeg <= 0 or ffmpeg_ratio <= FFMPEG_TARGET
        targets.append(check(ok, "ffmpeg"))
        if not ok:
            missed.append(f"{seq.label} ({arch}): {ffmpeg_ratio:.2f}× ffmpeg's time a frame, target "
                          f"{FFMPEG_TARGET:.2f}× (over by {(ffmpeg_ratio / FFMPEG_TARGET - 1) * 100:.0f}%)")
        ok = over <= MEMORY_TARGET_FRAMES
        targets.append(check(ok, "memory"))
        if not ok:
            missed.append(f"{seq.label} ({arch}): peak working set {over:.1f} frames over the client's baseline, "
                          f"target {MEMORY_TARGET_FRAMES}")
        if row["failed"]:
            targets.append(f"later run: {row['failed']}")
            unmeasured.append(f"{seq.label} ({arch}): {row['failed']} in a later run")
        peak = statistics.median(row["peak"]) / 2**20
        baseline = statistics.median(row["baseline"]) / 2**20
        lines.append(
            f"| {seq.label} | {arch} | {fmt(row['open_ms'], 1)} | {us(row['ours'])} | {us(row['floor'])} "
            f"| {us(row['memcpy'])} | {ff_cells} | {floor_ratio:.2f} | {ffmpeg_ratio:.2f} "
            f"| {peak:.0f} ({baseline:.0f}) | {over * row['frame_bytes'] / 2**20:.1f} "
            f"| {over:.1f} ({statistics.median(row['over_open']):.1f}) "
            f"| {'; '.join(targets)} |")
    return lines, missed, unmeasured


def decoder_table(rows):
    lines = ["| imaging sequence | arch | ours µs/frame | platform decoder alone µs/frame | ours/decoder "
             "| ffmpeg µs/frame | decoder/ffmpeg |", "|---|---|---|---|---|---|---|"]
    for row in rows:
        if not row["decode"] or "ours" not in row:
            continue
        ours, decoder = statistics.median(row["ours"]), statistics.median(row["decode"])
        ffmpeg = statistics.median(row["ffmpeg"])
        lines.append(f"| {row['seq'].label} | {row['arch']} | {us(row['ours'])} | {us(row['decode'])} "
                     f"| {ours / decoder:.2f} | {us(row['ffmpeg'])} | {decoder / ffmpeg:.2f} |")
    return lines if len(lines) > 2 else []


def discovery_table(rows):
    lines = [f"| discovery of {DISCOVERY_FRAMES:,} frames | arch | open ms | attribute floor ms | open/floor "
             f"| target | working set added by the open, MB |", "|---|---|---|---|---|---|---|"]
    missed, unmeasured = [], []
    for row in rows:
        if not row["open_ms"]:
            lines.append(f"| | {row['arch']} | {row['failed']} | {fmt(row['exist_ms'], 1)} | | not measured | |")
            unmeasured.append(f"discovery ({row['arch']}): {row['failed']}")
            continue
        ratio = statistics.median(row["open_ms"]) / statistics.median(row["exist_ms"])
        ok = ratio <= DISCOVERY_TARGET
        if not ok:
            missed.append(f"discovery of {DISCOVERY_FRAMES:,} frames ({row['arch']}): {ratio:.2f}× the "
                          f"attribute floor, target {DISCOVERY_TARGET:.1f}×")
        lines.append(f"| | {row['arch']} | {fmt(row['open_ms'], 1)} | {fmt(row['exist_ms'], 1)} | {ratio:.2f} "
                     f"| {check(ok, f'≤ {DISCOVERY_TARGET:.1f}')} | {fmt(row['added_mb'], 1)} |")
    return lines, missed, unmeasured


def machine(args, load):
    cpu = "unknown CPU"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    wine_version = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    ffmpeg_version = subprocess.run(["ffmpeg", "-version"], capture_output=True, text=True).stdout.split("\n")[0]
    return (f"{datetime.date.today().isoformat()}, {cpu}, {os.cpu_count()} CPUs, {platform.system()} "
            f"{platform.release()}, {wine_version}, {ffmpeg_version.split(' Copyright')[0]}; "
            f"pinned to CPU {args.cpu}, medians of {args.runs} runs ± half the range; load average "
            f"{load[0]:.1f} at the start, {os.getloadavg()[0]:.1f} at the end.")


def report(rows, discovery, args, load):
    text = [machine(args, load), ""]
    missed, unmeasured = [], []
    if rows:
        lines, m, u = sequence_table(rows)
        text += lines + [""]
        decoders = decoder_table(rows)
        if decoders:
            text += decoders + [""]
        missed += m
        unmeasured += u
        slow_opens = [f"{row['seq'].label} ({row['arch']}): open {statistics.median(row['open_ms']):.1f} ms, "
                      f"target under {OPEN_TARGET_MS:.0f} ms"
                      for row in rows if row["seq"].frames == 300 and "ours" in row
                      and statistics.median(row["open_ms"]) >= OPEN_TARGET_MS]
        missed += slow_opens
    if discovery:
        lines, m, u = discovery_table(discovery)
        text += lines + [""]
        missed += m
        unmeasured += u
    text += ["Targets missed:"] + [f"- {n}" for n in missed] if missed else ["All targets measured were met."]
    if unmeasured:
        text += ["", "Not measured:"] + [f"- {n}" for n in unmeasured]
    return "\n".join(text) + "\n"


def main():
    names = [seq.name for seq in SEQUENCES] + [DISCOVERY]
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=7, help="runs of every measure (default 7)")
    parser.add_argument("--arch", choices=["i686", "x86_64", "both"], default="both")
    parser.add_argument("--cpu", type=int, default=os.cpu_count() - 1, help="the CPU everything is pinned to")
    parser.add_argument("--only", metavar="NAME[,NAME...]",
                        help="measure only these of: " + ", ".join(names))
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    selected = names
    if args.only:
        selected = [n.strip() for n in args.only.split(",") if n.strip()]
        unknown = [n for n in selected if n not in names]
        if unknown:
            parser.error(f"unknown sequence {', '.join(unknown)}; choose from {', '.join(names)}")
    for tool in ("taskset", "ffmpeg", "wine", "wineserver", "winepath"):
        if shutil.which(tool) is None:
            sys.exit(f"bench: {tool} is not installed (bash bench/run.sh installs it)")
    started, load = time.monotonic(), os.getloadavg()
    rows, discovery = measure(args, selected)
    text = report(rows, discovery, args, load)
    with open(os.path.join(BENCH, "results.md"), "w") as f:
        f.write(text)
    print(text, end="")
    log(f"took {(time.monotonic() - started) / 60:.1f} minutes")


if __name__ == "__main__":
    main()
