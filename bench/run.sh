#!/bin/sh
# Builds the handler and the benchmark client for both architectures and
# runs the frame-throughput benchmark (bench/README.md); the table is
# printed and written to build/bench/results.md.
#   bash bench/run.sh [--runs N] [--arch i686|x86_64|both] [--cpu K] [--only NAME[,NAME...]]
set -eu
cd "$(dirname "$0")/.."
sh tools/setup-machine.sh
for arch in i686 x86_64; do
    echo "building KESTROVA.dll and avibench ($arch)" >&2
    cmake --preset "$arch" >/dev/null
    cmake --build --preset "$arch" --target KESTROVA avibench >/dev/null
done
exec python3 bench/run.py "$@"
