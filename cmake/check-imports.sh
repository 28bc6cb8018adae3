#!/bin/sh
# Fails when a built program or library imports a DLL of the compiler's
# runtime: a Windows machine has none of them, so it would not load there.
#   check-imports.sh OBJDUMP FILE...
set -eu
objdump=$1
shift
status=0
for f in "$@"; do
    dlls=$("$objdump" -p "$f" | sed -n 's/^[[:space:]]*DLL Name: //p')
    bad=$(printf '%s\n' "$dlls" | grep -i -E '^(libstdc\+\+|libgcc|libwinpthread|libssp|libatomic)' || true)
    if [ -n "$bad" ]; then
        echo "$f imports compiler runtime DLLs: $bad"
        status=1
    else
        echo "$f: imports only $(printf '%s ' $dlls)"
    fi
done
exit $status
