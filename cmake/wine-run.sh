#!/bin/sh
# Runs a Windows program under Wine in the project's own prefix (never ~/.wine).
#   wine-run.sh PREFIX PROGRAM.exe [ARGUMENTS...]
# With KESTROVA_DISPLAY=1 the program gets a virtual X display (Xvfb);
# otherwise it runs without any display, so windows cannot be shown.
set -e
prefix=$(realpath -m "$1")
shift
here=$(cd "$(dirname "$0")" && pwd)

export WINEPREFIX="$prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
"$here/wine-prefix.sh" "$prefix"

if [ "${KESTROVA_DISPLAY:-}" = 1 ]; then
    # A desktop process started for this display must not outlive it, so the
    # program gets a server of its own that ends with it.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    set +e
    xvfb-run -a -s "-screen 0 1024x768x24" wine "$@"
    rc=$?
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    exit $rc
fi

unset DISPLAY WAYLAND_DISPLAY
# A wineserver that stays a little while saves each program its ~2 s start.
# When this call starts it, the session's service processes start too; they
# must not hold the caller's output open (a test runner would wait for them).
if wineserver -p30 </dev/null >/dev/null 2>&1; then
    wineboot </dev/null >/dev/null 2>&1 || true
fi
exec wine "$@"
