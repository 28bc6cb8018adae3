#!/bin/sh
# Builds both architectures, runs every test under Wine, builds the
# setup and tests it (tests/installer/run.sh), then fuzzes the portable
# decoders natively (tests/fuzz/run.sh; KESTROVA_FUZZ_SECONDS per target,
# 60 by default).
#   bash tools/test.sh
# Exits non-zero when anything fails to build, any test fails or fuzzing
# finds a fault.
set -u
cd "$(dirname "$0")/.."
sh tools/setup-machine.sh || exit 1

status=0
built=0
for arch in i686 x86_64; do
    echo "==== $arch: build"
    if ! { cmake --preset "$arch" >/dev/null && cmake --build --preset "$arch"; }; then
        echo "==== $arch: BUILD FAILED"
        status=1
        continue
    fi
    built=$((built + 1))
    echo "==== $arch: tests"
    ctest --preset "$arch" || status=1
done

# The setup needs both builds.
if [ $built -eq 2 ]; then
    echo "==== installer: build the setup and test it"
    bash tests/installer/run.sh || status=1
else
    echo "==== installer: not tested, a build failed"
fi

# The prefix's server lingers a little after the last program; end it now.
WINEPREFIX="$(pwd)/build/wineprefix" wineserver -k 2>/dev/null || true

sh tests/fuzz/run.sh || status=1

if [ $status -eq 0 ]; then
    echo "==== all builds and tests passed (i686, x86_64, installer, native fuzzing)"
else
    echo "==== FAILURES: see above"
fi
exit $status
