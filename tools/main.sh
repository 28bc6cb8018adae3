#!/bin/sh
# Builds the 32-bit KESTROVA.dll, registers it in the build's Wine prefix and
# uses it the way any AVIFile program does: opens a frame sequence, prints
# what AVIFile reports, saves the sequence as an uncompressed AVI and lets
# ffprobe check that AVI.
#   bash tools/main.sh [FRAMEFILE]
# Without FRAMEFILE it makes a sample sequence (build/sample/walk0001.bmp to
# walk0024.bmp, written by ImageMagick with its defaults, as users' files
# are, with settings for 15 frames a second) and saves it as
# build/sample/walk.avi.  With FRAMEFILE (any frame of a .bmp, .dib, .tga,
# .png, .jpg, .jpeg, .tif or .tiff sequence) it saves
# build/sample/<name of that file>.avi.
set -eu
cd "$(dirname "$0")/.."
sh tools/setup-machine.sh

echo "building KESTROVA.dll and avitool (i686)"
cmake --preset i686 >/dev/null
cmake --build --preset i686 --target KESTROVA avitool >/dev/null

prefix="$(pwd)/build/wineprefix"
bin=build/i686/bin
run() { cmake/wine-run.sh "$prefix" "$@"; }
winpath() { WINEPREFIX="$prefix" WINEDEBUG=-all winepath -w "$1" 2>/dev/null; }

cmake/wine-prefix.sh "$prefix"
dll=$(winpath "$(realpath "$bin/KESTROVA.dll")")
if ! run regsvr32 /s "$dll"; then
    echo "regsvr32 could not register $dll" >&2
    exit 1
fi
echo "registered $dll in the Wine prefix $prefix"

sample=build/sample
mkdir -p "$sample"
if [ $# -ge 1 ]; then
    frame=$(realpath "$1")
    name=$(basename "$frame")
    avi="$sample/${name%.*}.avi"
else
    rm -f "$sample"/walk*.bmp "$sample"/walk*.INI
    i=1
    while [ $i -le 24 ]; do
        x=$(( (i - 1) * 2 ))
        convert -size 64x48 xc:navy -fill orange -draw "rectangle $x,14 $((x + 14)),32" \
            "$sample/$(printf 'walk%04d.bmp' $i)"
        i=$((i + 1))
    done
    # The settings a user confirms in the properties dialog; with them the
    # sequence opens without asking.
    printf '[FRAME SEQUENCE SETTINGS]\r\nfWaveFile=0\r\nWaveFileName=\r\nFrameRateInFPS=15\r\nfSaved=1\r\n' \
        > "$sample/walk0001.INI"
    frame=$(realpath "$sample/walk0001.bmp")
    avi="$sample/walk.avi"
    echo "made a sample sequence of 24 frames and its settings in $(dirname "$frame")"
fi

echo
echo "== avitool info $(winpath "$frame")"
run "$bin/avitool.exe" info "$(winpath "$frame")"

rm -f "$avi"
echo
echo "== avitool save"
run "$bin/avitool.exe" save "$(winpath "$frame")" "$(winpath "$(realpath -m "$avi")")"

echo
echo "== ffprobe $avi"
ffprobe -v error -count_frames \
    -show_entries stream=codec_name,width,height,r_frame_rate,nb_read_frames \
    -of default=noprint_wrappers=1 "$avi"
echo
echo "saved $(realpath "$avi") ($(wc -c < "$avi") bytes)"
