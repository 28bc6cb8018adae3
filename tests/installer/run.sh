#!/bin/bash
# The setup under Wine, in fresh prefixes of its own:
#   bash tests/installer/run.sh
# Builds the setup (tools/package.sh).  In a 64-bit (WoW64) prefix: installs
# an older version and this one over it, checks files, both registry views
# and the uninstall entry, opens and saves a sequence through AVIFile from a
# 32-bit and a 64-bit client, installs again over it, uninstalls and checks
# that everything is gone but the sequence's settings file, installs once
# more and makes the registration fail.  In a 32-bit prefix: installs,
# checks and uninstalls.  Prints PASS or FAIL per check and a summary;
# exits non-zero when any check fails.
set -u
cd "$(dirname "$0")/../.."
root=$(pwd)
started=$(date +%s)

bash tools/package.sh >/dev/null || { echo "FAIL: tools/package.sh"; exit 1; }
version=$(sed -n 's/^ *!define VERSION "\(.*\)"/\1/p' build/i686/generated/KestrovaVersion.nsh)
setup="$root/build/dist/kestrova-$version-setup.exe"
stage="$root/build/dist/kestrova-$version"

work="$root/build/installer-test"
rm -rf "$work"
mkdir -p "$work"

# An older version of the same setup, as a user may have installed before.
old_version=0.9.0
old_setup="$work/kestrova-$old_version-setup.exe"
makensis -V1 -NOCD -DVERSION=$old_version \
    "-DVERSION_FILE=$root/build/i686/generated/KestrovaVersion.nsh" \
    "-DDLL32=$stage/32-bit/KESTROVA.dll" "-DDLL64=$stage/64-bit/KESTROVA.dll" \
    "-DUPDATER=$stage/updater.exe" "-DREADME=$stage/README.txt" \
    "-DOUTFILE=$old_setup" installer/KESTROVA.nsi || { echo "FAIL: makensis of $old_version"; exit 1; }

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
prefix64="$work/prefix64"
prefix32="$work/prefix32"
# The 32-bit prefix is made while the 64-bit one is in use.
mkdir -p "$prefix32"
WINEARCH=win32 WINEPREFIX="$prefix32" wineboot -i >/dev/null 2>&1 &
boot32=$!
export WINEPREFIX="$prefix64"
mkdir -p "$WINEPREFIX"
# One server a prefix for the whole run, so that each program starts
# quickly.
wineserver -p
trap 'WINEPREFIX="$prefix64" wineserver -k 2>/dev/null; WINEPREFIX="$prefix32" wineserver -k 2>/dev/null' EXIT
wineboot -i >/dev/null 2>&1

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "PASS: $1"; }
fail() { failed=$((failed + 1)); echo "FAIL: $1"; }
# expect DESCRIPTION EXPECTED ACTUAL
expect() {
    if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: expected '$2', got '$3'"; fi
}

# A registry value (the default one when NAME is empty) in one view, or
# "<none>".
value() {
    local view=$1 key=$2 name=$3 out
    if [ -z "$name" ]; then
        out=$(wine reg query "$key" /ve "/reg:$view" 2>/dev/null | tr -d '\r')
    else
        out=$(wine reg query "$key" /v "$name" "/reg:$view" 2>/dev/null | tr -d '\r')
    fi
    out=$(printf '%s\n' "$out" | sed -n 's/^ *[^ ].*    REG_[A-Z_]*    //p' | head -n 1)
    printf '%s' "${out:-<none>}"
}
key_exists() {
    wine reg query "$2" "/reg:$1" >/dev/null 2>&1 && echo yes || echo no
}
winpath() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KESTROVA'
extensions='HKCR\AVIFile\Extensions'

# Where the setup puts things on 64-bit and on 32-bit Windows: the folder
# with the 32-bit DLL (and the rest), the one with the 64-bit DLL, and the
# registry views, the native one first.
layout() {
    if [ "$1" = win64 ]; then
        export WINEPREFIX="$prefix64"
        dir32='C:\Program Files (x86)\KESTROVA'
        dir64='C:\Program Files\KESTROVA'
        unix32="$WINEPREFIX/drive_c/Program Files (x86)/KESTROVA"
        unix64="$WINEPREFIX/drive_c/Program Files/KESTROVA"
        views="64 32"
        native=64
    else
        export WINEPREFIX="$prefix32"
        dir32='C:\Program Files\KESTROVA'
        dir64=""
        unix32="$WINEPREFIX/drive_c/Program Files/KESTROVA"
        unix64=""
        views="32"
        native=32
    fi
}
layout win64

# A sequence of four 8x6 bitmaps with its settings file: 12 frames a second.
seq="$work/seq"
mkdir -p "$seq"
python3 - "$seq" <<'PY'
import struct, sys
for n in range(1, 5):
    w, h = 8, 6
    row = bytes((n * 40 + x * 20) & 255 for x in range(w * 3)) + b"\0" * ((4 - w * 3 % 4) % 4)
    bits = row * h
    header = struct.pack("<2sIHHI", b"BM", 54 + len(bits), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(bits), 0, 0, 0, 0)
    open(f"{sys.argv[1]}/walk{n:04d}.bmp", "wb").write(header + info + bits)
PY
printf '[FRAME SEQUENCE SETTINGS]\r\nfWaveFile=0\r\nWaveFileName=\r\nFrameRateInFPS=12\r\nfSaved=1\r\n' \
    > "$seq/walk0001.INI"
cp "$seq/walk0001.INI" "$work/settings.orig"
first_frame=$(winpath "$seq/walk0001.bmp")

# Wine programs, each with a time limit: a hang fails the check instead of
# stopping the run.
run() { timeout 120 wine "$@"; }

# Runs the setup silently; its exit code.
run_setup() {
    run "$1" /S >/dev/null 2>&1
}

yes_no() { if "$@"; then echo yes; else echo no; fi; }

clsids=""
check_installed() {
    local when=$1 ext clsid view dir size
    for f in KESTROVA.dll updater.exe README.txt uninstall.exe; do
        expect "$when: $f in $dir32" yes "$(yes_no [ -f "$unix32/$f" ])"
    done
    expect "$when: the 32-bit KESTROVA.dll in $dir32" yes \
        "$(yes_no cmp -s "$unix32/KESTROVA.dll" "$stage/32-bit/KESTROVA.dll")"
    if [ -n "$dir64" ]; then
        expect "$when: the 64-bit KESTROVA.dll in $dir64" yes \
            "$(yes_no cmp -s "$unix64/KESTROVA.dll" "$stage/64-bit/KESTROVA.dll")"
    fi
    clsids=""
    for ext in BMP DIB TGA; do
        clsid=$(value $native "$extensions\\$ext" "")
        clsids="$clsids $clsid"
        for view in $views; do
            if [ $view = 32 ]; then dir=$dir32; else dir=$dir64; fi
            expect "$when: $ext names a class whose $view-bit server is the installed DLL" \
                "$dir\\KESTROVA.dll" "$(value $view "HKCR\\CLSID\\$clsid\\InprocServer32" "")"
        done
    done
    expect "$when: uninstall entry DisplayName" "KESTROVA" "$(value $native "$uninstall_key" DisplayName)"
    expect "$when: uninstall entry DisplayVersion" "$version" \
        "$(value $native "$uninstall_key" DisplayVersion)"
    expect "$when: uninstall entry Publisher" "Lumavex" "$(value $native "$uninstall_key" Publisher)"
    expect "$when: uninstall entry InstallLocation" "$dir32" \
        "$(value $native "$uninstall_key" InstallLocation)"
    expect "$when: uninstall entry UninstallString" "\"$dir32\\uninstall.exe\"" \
        "$(value $native "$uninstall_key" UninstallString)"
    size=$(value $native "$uninstall_key" EstimatedSize)
    expect "$when: uninstall entry EstimatedSize is some KB" yes \
        "$(yes_no [ "$size" != "<none>" ] && [ $((size)) -gt 100 ])"
}

# avitool of one bitness on the sequence: info, and save to an AVI.
check_opens() {
    local when=$1 arch=$2 out avi
    run "$root/build/$arch/bin/avitool.exe" info "$first_frame" >"$work/info.txt" 2>&1
    expect "$when: $arch avitool info exits 0" 0 $?
    out=$(tr -d '\r' <"$work/info.txt")
    expect "$when: $arch client sees 4 frames" "length:             4" \
        "$(printf '%s\n' "$out" | grep -m1 '^length:')"
    expect "$when: $arch client sees the settings' 12 frames a second" yes \
        "$(printf '%s\n' "$out" | grep -q '^rate/scale: *12/1 ' && echo yes || echo no)"
    avi="$work/walk-$arch.avi"
    rm -f "$avi"
    run "$root/build/$arch/bin/avitool.exe" save "$first_frame" "$(winpath "$avi")" >/dev/null 2>&1
    expect "$when: $arch avitool save exits 0" 0 $?
    expect "$when: $arch saved AVI has 4 frames of 8x6" "8,6,4" \
        "$(ffprobe -v error -count_frames -select_streams v:0 \
            -show_entries stream=width,height,nb_read_frames -of csv=p=0 "$avi" 2>/dev/null)"
}

check_removed() {
    local when=$1 clsid view
    expect "$when: $dir32 is gone" no "$(yes_no [ -e "$unix32" ])"
    if [ -n "$dir64" ]; then
        expect "$when: $dir64 is gone" no "$(yes_no [ -e "$unix64" ])"
    fi
    for clsid in $clsids; do
        for view in $views; do
            expect "$when: $view-bit class $clsid is gone" no \
                "$(key_exists $view "HKCR\\CLSID\\$clsid")"
        done
    done
    for view in $views; do
        expect "$when: uninstall entry is gone from the $view-bit view" no \
            "$(key_exists $view "$uninstall_key")"
    done
}

# Runs the installed uninstaller silently and waits for it: it goes on in
# a copy of itself.
uninstall() {
    run "$dir32\\uninstall.exe" /S >/dev/null 2>&1
    for _ in $(seq 1 120); do
        if [ ! -e "$unix32" ] && [ "$(key_exists $native "$uninstall_key")" = no ]; then
            break
        fi
        sleep 0.5
    done
}

check_uninstalled() {
    local when=$1 ext arch
    shift
    check_removed "$when"
    for ext in BMP DIB TGA; do
        expect "$when: extension $ext is gone" no "$(key_exists $native "$extensions\\$ext")"
    done
    for ext in AVI WAV; do
        expect "$when: the platform's extension $ext stays" yes \
            "$(key_exists $native "$extensions\\$ext")"
    done
    for arch in "$@"; do
        run "$root/build/$arch/bin/avitool.exe" info "$first_frame" >/dev/null 2>&1
        expect "$when: $arch avitool info cannot open the sequence" 1 $?
    done
    expect "$when: the settings file beside the frames stays as it was" yes \
        "$(yes_no cmp -s "$seq/walk0001.INI" "$work/settings.orig")"
}

echo "== 64-bit Windows: install $old_version, then $version over it"
run_setup "$old_setup"
expect "setup $old_version /S exits 0" 0 $?
expect "$old_version: uninstall entry DisplayVersion" "$old_version" \
    "$(value 64 "$uninstall_key" DisplayVersion)"
t0=$(date +%s)
run_setup "$setup"
expect "setup $version /S over $old_version exits 0" 0 $?
echo "     (the setup took $(( $(date +%s) - t0 )) s)"
check_installed "over $old_version"
for ext in BMP DIB TGA; do
    expect "extension $ext appears once" 1 \
        "$(wine reg query "$extensions" /reg:64 2>/dev/null | tr -d '\r' | grep -ci "\\\\$ext\$")"
done
check_opens "installed" i686
check_opens "installed" x86_64

echo "== 64-bit Windows: install $version again over itself"
run_setup "$setup"
expect "setup $version /S again exits 0" 0 $?
check_installed "installed twice"
check_opens "installed twice" x86_64

echo "== 64-bit Windows: uninstall silently"
uninstall
check_uninstalled "uninstalled" i686 x86_64

echo "== 64-bit Windows: install after uninstalling"
run_setup "$setup"
expect "setup $version /S after uninstalling exits 0" 0 $?
check_installed "reinstalled"
check_opens "reinstalled" i686

echo "== 64-bit Windows: a registration that fails"
# Without AVIFile's extensions key no extension entry can be written.
wine reg delete "$extensions" /f /reg:64 >/dev/null 2>&1
expect "the extensions key is gone for this case" no "$(key_exists 64 "$extensions")"
run_setup "$setup"
rc=$?
expect "setup /S with a failing registration exits non-zero (got $rc)" yes "$(yes_no [ $rc -ne 0 ])"
check_removed "failed registration"

echo "== 32-bit Windows: install and uninstall"
wait $boot32
layout win32
wineserver -p
run_setup "$setup"
expect "32-bit Windows: setup /S exits 0" 0 $?
check_installed "32-bit Windows"
expect "32-bit Windows: no Program Files (x86)" no \
    "$(yes_no [ -e "$WINEPREFIX/drive_c/Program Files (x86)" ])"
check_opens "32-bit Windows" i686
uninstall
check_uninstalled "32-bit Windows, uninstalled" i686

echo
echo "installer tests: $passed passed, $failed failed ($(( $(date +%s) - started )) s)"
if [ $failed -eq 0 ]; then
    echo "installer tests: PASS"
    exit 0
fi
echo "installer tests: FAIL"
exit 1
