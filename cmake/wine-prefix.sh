#!/bin/sh
# Makes the Wine prefix PREFIX once, under a lock, so that parallel runs do
# not race.  A prefix made before wine32 was installed cannot run 32-bit
# programs, so such a prefix is made again.
set -e
prefix=$(realpath -m "$1")
stamp="$prefix/.wine32-ready"
[ -f "$stamp" ] && exit 0
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[ -f "$stamp" ] && exit 0
if [ ! -x /usr/lib/wine/wine ]; then
    echo "wine-prefix: wine32 (i386) is not installed; 32-bit programs cannot run" >&2
    exit 1
fi
rm -rf "$prefix"
WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
WINEPREFIX="$prefix" wineserver -w
touch "$stamp"
