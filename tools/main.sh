#!/bin/sh
# Shows what the sequence model finds for a frame file.
#   bash tools/main.sh [FRAMEFILE]
# Without FRAMEFILE it makes a sample sequence (build/sample/walk0001.bmp to
# walk0024.bmp) and uses its first frame.
set -eu
cd "$(dirname "$0")/.."
sh tools/setup-machine.sh

cmake --preset i686 >/dev/null
cmake --build --preset i686 --target seqinfo >/dev/null

if [ $# -ge 1 ]; then
    frame=$(realpath "$1")
else
    sample=build/sample
    mkdir -p "$sample"
    i=1
    while [ $i -le 24 ]; do
        x=$(( (i - 1) * 2 ))
        convert -size 64x48 xc:navy -fill orange -draw "rectangle $x,14 $((x + 14)),32" \
            "BMP3:$sample/$(printf 'walk%04d.bmp' $i)"
        i=$((i + 1))
    done
    frame=$(realpath "$sample/walk0001.bmp")
    echo "made a sample sequence of 24 frames in $(dirname "$frame")"
fi

prefix="$(pwd)/build/wineprefix"
cmake/wine-prefix.sh "$prefix"
winframe=$(WINEPREFIX="$prefix" WINEDEBUG=-all winepath -w "$frame" 2>/dev/null)
echo "sequence of $winframe:"
cmake/wine-run.sh "$prefix" build/i686/bin/seqinfo.exe "$winframe"
