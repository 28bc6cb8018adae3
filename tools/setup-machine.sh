#!/bin/sh
# Installs what building and testing need on Debian bookworm, as root.
# Idempotent: when everything is there already, it installs nothing.
set -eu

packages="cmake make mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
gcc-mingw-w64-i686-posix gcc-mingw-w64-x86-64-posix googletest
wine wine64 wine32:i386 xvfb xauth imagemagick python3 locales ffmpeg sox nsis
clang libclang-rt-14-dev"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

echo "setup-machine: installing$missing"
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        exec sudo "$0" "$@"
    fi
    echo "setup-machine: run this as root to install:$missing" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# 32-bit programs (the i686 build) need the i386 Wine.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing >/dev/null
echo "setup-machine: done"
