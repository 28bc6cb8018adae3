#!/bin/sh
# Makes the Wine prefix PREFIX once, under a lock, so that parallel runs do
# not race.  A prefix made before wine32 was installed cannot run 32-bit
# programs, so such a prefix is made again.
#
# A crashed program must end with a non-zero code, at once.  Wine's
# debugger, which it starts for a crash, does neither: on a display it
# waits for its crash dialog to be closed, and without one it now and then
# ends the program with 0 (8 runs in 60 when we tried).  So the prefix names
# no debugger: Wine prints one line about the crash and the program ends
# with the exception's code.  Prefixes made earlier get this on their next
# use.
set -e
prefix=$(realpath -m "$1")
stamp="$prefix/.wine32-ready"
nodebugger="$prefix/.no-crash-debugger"
[ -f "$stamp" ] && [ -f "$nodebugger" ] && exit 0
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[ -f "$stamp" ] && [ -f "$nodebugger" ] && exit 0
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$stamp" ]; then
    if [ ! -x /usr/lib/wine/wine ]; then
        echo "wine-prefix: wine32 (i386) is not installed; 32-bit programs cannot run" >&2
        exit 1
    fi
    rm -rf "$prefix"
    wineboot -i >/dev/null 2>&1
    wineserver -w
    touch "$stamp"
fi
# Both registry views: 64-bit programs read one, 32-bit programs the other.
for view in 64 32; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
        /v Debugger /t REG_SZ /d '' /f /reg:$view >/dev/null
done
wineserver -w
touch "$nodebugger"
