#!/bin/bash
# Builds the Windows setup and the zip for installing by hand:
#   bash tools/package.sh
# gives build/dist/kestrova-<version>-setup.exe and kestrova-<version>.zip,
# with the version of CMakeLists.txt.  Both hold the 32-bit and the 64-bit
# KESTROVA.dll, updater.exe (32-bit, it runs on both) and README.txt.
set -eu
cd "$(dirname "$0")/.."
sh tools/setup-machine.sh

for arch in i686 x86_64; do
    cmake --preset "$arch" >/dev/null
    cmake --build --preset "$arch" --target KESTROVA updater >/dev/null
done

version_of() {
    sed -n 's/^ *!define VERSION "\(.*\)"/\1/p' "build/$1/generated/KestrovaVersion.nsh"
}
version=$(version_of i686)
if [ -z "$version" ] || [ "$version" != "$(version_of x86_64)" ]; then
    echo "package: the two builds disagree on the version ('$version', '$(version_of x86_64)')" >&2
    exit 1
fi

dist=build/dist
stage="$dist/kestrova-$version"
rm -rf "$stage"
mkdir -p "$stage/32-bit" "$stage/64-bit"
# Without the builds' debugging information.
i686-w64-mingw32-strip -o "$stage/32-bit/KESTROVA.dll" build/i686/bin/KESTROVA.dll
x86_64-w64-mingw32-strip -o "$stage/64-bit/KESTROVA.dll" build/x86_64/bin/KESTROVA.dll
i686-w64-mingw32-strip -o "$stage/updater.exe" build/i686/bin/updater.exe
# Windows line ends, for every editor there.
sed 's/\r*$/\r/' installer/README.txt > "$stage/README.txt"

setup="$dist/kestrova-$version-setup.exe"
makensis -V2 -NOCD \
    "-DVERSION_FILE=$(pwd)/build/i686/generated/KestrovaVersion.nsh" \
    "-DDLL32=$stage/32-bit/KESTROVA.dll" "-DDLL64=$stage/64-bit/KESTROVA.dll" \
    "-DUPDATER=$stage/updater.exe" "-DREADME=$stage/README.txt" \
    "-DOUTFILE=$(pwd)/$setup" installer/KESTROVA.nsi

zip="$dist/kestrova-$version.zip"
rm -f "$zip"
python3 - "$dist" "kestrova-$version" "$zip" <<'PY'
import os, sys, zipfile
dist, top, out = sys.argv[1:]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for folder, _, files in sorted(os.walk(os.path.join(dist, top))):
        for name in sorted(files):
            path = os.path.join(folder, name)
            z.write(path, os.path.relpath(path, dist))
PY
echo "package: $setup"
echo "package: $zip"
