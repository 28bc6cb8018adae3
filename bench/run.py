#!/usr/bin/env python3
"""Frame-throughput benchmark: KESTROVA through Wine's AVIFile library
against ffmpeg's image2 demuxer, a plain read of the same files and a memcpy
of the same frame bytes.

    python3 bench/run.py [--runs N] [--arch i686|x86_64|both] [--cpu K]

bench/run.sh builds what this needs first.  Sequences are made with ffmpeg's
testsrc2 under build/bench/seq (once; they stay out of git).  Every measure
runs --runs times, interleaved, with the client, its wineserver and ffmpeg
pinned to one CPU; the table gives medians and the spread (half the range,
as a share of the median).  The table is printed and written to
build/bench/results.md.
"""

import argparse
import datetime
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(ROOT, "build", "bench")
SEQ = os.path.join(BENCH, "seq")
PREFIX = os.path.join(BENCH, "wineprefix")

SETTINGS = "[Frame Sequence Settings]\r\nfWaveFile=0\r\nFrameRateInFPS=30\r\nfSaved=1\r\n"

# name, label, frames, size, extension, pixel format, extra encoder options,
# uncompressed (held to the read-floor target)
SEQUENCES = [
    ("bmp24", "640×480 BMP 24-bit", 300, "640x480", "bmp", "bgr24", [], True),
    ("bmp8", "640×480 BMP 8-bit paletted", 300, "640x480", "bmp", "pal8", [], True),
    ("tga24", "640×480 TGA 24-bit", 300, "640x480", "tga", "bgr24", ["-rle", "0"], True),
    ("tga24rle", "640×480 TGA 24-bit RLE", 300, "640x480", "tga", "bgr24", ["-rle", "1"], False),
    ("tga32rle", "640×480 TGA 32-bit RLE", 300, "640x480", "tga", "bgra", ["-rle", "1"], False),
    ("bmp24hd", "1920×1080 BMP 24-bit", 120, "1920x1080", "bmp", "bgr24", [], True),
]
DISCOVERY_FRAMES = 20000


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


def make_sequence(name, frames, size, ext, pix_fmt, options):
    folder = os.path.join(SEQ, name)
    stamp = os.path.join(folder, ".made")
    want = " ".join([str(frames), size, ext, pix_fmt] + options)
    if os.path.exists(stamp) and open(stamp).read() == want:
        return folder
    log(f"making {name}: {frames} frames {size} {ext} {pix_fmt} {' '.join(options)}")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"testsrc2=size={size}:rate=30",
                    "-frames:v", str(frames), "-pix_fmt", pix_fmt] + options
                   + ["-y", os.path.join(folder, f"walk%04d.{ext}")], check=True)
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
        out = subprocess.run(["taskset", "-c", self.cpu, "wine"] + args, env=wine_env(), capture_output=True,
                             text=True, stdin=subprocess.DEVNULL)
        if out.returncode != 0:
            raise RuntimeError(f"{' '.join(args)}: exit {out.returncode}\n{out.stdout}{out.stderr}")
        values = {}
        for line in out.stdout.splitlines():
            key, _, value = line.strip().partition("=")
            values[key] = value
        return values


def client(arch):
    return os.path.join(ROOT, "build", arch, "bin", "avibench.exe")


def ffmpeg_run(cpu, folder, ext):
    """ffmpeg's image2 decode of the sequence: seconds and peak RSS in KiB."""
    args = ["taskset", "-c", str(cpu), "ffmpeg", "-v", "error", "-threads", "1", "-f", "image2", "-framerate",
            "30", "-i", os.path.join(folder, f"walk%04d.{ext}"), "-f", "rawvideo", "-pix_fmt", "bgr24", "-y",
            "/dev/null"]
    start = time.perf_counter()
    process = subprocess.Popen(args, stdin=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise RuntimeError(f"ffmpeg failed on {folder}")
    return seconds, usage.ru_maxrss


def warm(folder):
    """Reads every file once, so that no measure pays for the disk."""
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            while f.read(1 << 20):
                pass


def median_spread(values):
    m = statistics.median(values)
    spread = (max(values) - min(values)) / 2 / m * 100 if m else 0.0
    return m, spread


def fmt(values, digits=0):
    m, spread = median_spread(values)
    return f"{m:,.{digits}f} ±{spread:.0f}%"


def measure(args):
    wine = Wine(args.cpu)
    archs = ["i686", "x86_64"] if args.arch == "both" else [args.arch]
    for arch in archs:
        dll = os.path.join(ROOT, "build", arch, "bin", "KESTROVA.dll")
        wine.run(["regsvr32", "/s", winpath(dll)])

    rows = []
    for name, label, frames, size, ext, pix_fmt, options, uncompressed in SEQUENCES:
        folder = make_sequence(name, frames, size, ext, pix_fmt, options)
        first = winpath(os.path.join(folder, f"walk0001.{ext}"))
        pattern = winpath(folder) + f"\\walk%04lu.{ext}"
        ffmpeg = []
        ours = {arch: [] for arch in archs}
        floor = {arch: [] for arch in archs}
        copy = {arch: [] for arch in archs}
        log(f"measuring {label}")
        warm(folder)
        for run in range(args.runs):
            ffmpeg.append(ffmpeg_run(args.cpu, folder, ext))
            for arch in archs:
                r = wine.run([client(arch), "avifile", first])
                if int(r["frames"]) != frames:
                    raise RuntimeError(f"{arch} read {r['frames']} frames of {frames} in {label}")
                ours[arch].append(r)
                f = wine.run([client(arch), "floor", pattern, "1", str(frames)])
                floor[arch].append(frames / float(f["loop_s"]))
                c = wine.run([client(arch), "memcpy", r["frame_bytes"], str(frames)])
                copy[arch].append(frames / float(c["loop_s"]))
        for arch in archs:
            runs = ours[arch]
            fps = [frames / float(r["loop_s"]) for r in runs]
            mbs = [int(r["bytes"]) / float(r["loop_s"]) / 1e6 for r in runs]
            open_ms = [float(r["open_s"]) * 1000 for r in runs]
            peak = [int(r["end_peak_kb"]) / 1024 for r in runs]
            ffmpeg_fps = [frames / s for s, _ in ffmpeg]
            ffmpeg_peak = [kb / 1024 for _, kb in ffmpeg]
            rows.append(dict(label=label, arch=arch, open_ms=open_ms, fps=fps, mbs=mbs, ffmpeg=ffmpeg_fps,
                             floor=floor[arch], memcpy=copy[arch], peak=peak, ffmpeg_peak=ffmpeg_peak,
                             uncompressed=uncompressed))

    folder = make_discovery_sequence()
    first = winpath(os.path.join(folder, "walk00001.bmp"))
    pattern = winpath(folder) + "\\walk%05lu.bmp"
    log(f"measuring discovery of {DISCOVERY_FRAMES} frames")
    warm(folder)
    for arch in archs:
        opens, exists = [], []
        for run in range(args.runs):
            r = wine.run([client(arch), "open", first])
            opens.append(float(r["open_s"]))
            e = wine.run([client(arch), "exist", pattern, "1", str(DISCOVERY_FRAMES)])
            exists.append(float(e["loop_s"]))
        rows.append(dict(label=f"discovery of {DISCOVERY_FRAMES:,} frames", arch=arch,
                         open_ms=[s * 1000 for s in opens], fps=[DISCOVERY_FRAMES / s for s in opens],
                         floor=[DISCOVERY_FRAMES / s for s in exists], discovery=True))
    wine.stop()
    return rows


def table(rows, args):
    head = ("| sequence | arch | open ms | ours frames/s | ours MB/s | ffmpeg frames/s | floor frames/s "
            "| memcpy frames/s | ours/ffmpeg | ours/floor | peak MB ours / ffmpeg |")
    lines = [head, "|" + "|".join(["---"] * (head.count("|") - 1)) + "|"]
    notes = []
    for row in rows:
        fps = statistics.median(row["fps"])
        floor = statistics.median(row["floor"])
        floor_ratio = floor / fps
        if row.get("discovery"):
            lines.append(f"| {row['label']} | {row['arch']} | {fmt(row['open_ms'], 1)} | {fmt(row['fps'])} | "
                         f"| | {fmt(row['floor'])} | | | {floor_ratio:.2f} | |")
            continue
        ffmpeg_ratio = statistics.median(row["ffmpeg"]) / fps
        lines.append(
            f"| {row['label']} | {row['arch']} | {fmt(row['open_ms'], 1)} | {fmt(row['fps'])} | {fmt(row['mbs'])} "
            f"| {fmt(row['ffmpeg'])} | {fmt(row['floor'])} | {fmt(row['memcpy'])} | {ffmpeg_ratio:.2f} "
            f"| {floor_ratio:.2f} | {statistics.median(row['peak']):.0f} / "
            f"{statistics.median(row['ffmpeg_peak']):.0f} |")
        if ffmpeg_ratio > 1.0:
            notes.append(f"{row['label']} ({row['arch']}): ours takes {ffmpeg_ratio:.2f}× ffmpeg's time a frame "
                         f"(target: at most 1.00)")
        if row["uncompressed"] and floor_ratio > 1.5:
            notes.append(f"{row['label']} ({row['arch']}): ours takes {floor_ratio:.2f}× the read floor's time "
                         f"a frame (target: at most 1.50)")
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
    header = (f"{datetime.date.today().isoformat()}, {cpu}, {os.cpu_count()} CPUs, {platform.system()} "
              f"{platform.release()}, {wine_version}, {ffmpeg_version.split(' Copyright')[0]}; "
              f"pinned to CPU {args.cpu}, medians of {args.runs} runs ± half the range.")
    text = [header, ""] + lines + [""]
    text += ["Targets missed:"] + [f"- {n}" for n in notes] if notes else ["All targets met."]
    return "\n".join(text) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=7, help="runs of every measure (at least 5)")
    parser.add_argument("--arch", choices=["i686", "x86_64", "both"], default="both")
    parser.add_argument("--cpu", type=int, default=os.cpu_count() - 1, help="the CPU everything is pinned to")
    args = parser.parse_args()
    for tool in ("taskset", "ffmpeg", "wine", "wineserver", "winepath"):
        if shutil.which(tool) is None:
            sys.exit(f"bench: {tool} is not installed (bash bench/run.sh installs it)")
    rows = measure(args)
    text = table(rows, args)
    with open(os.path.join(BENCH, "results.md"), "w") as f:
        f.write(text)
    print(text, end="")


if __name__ == "__main__":
    main()
