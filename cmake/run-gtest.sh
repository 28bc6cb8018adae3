#!/bin/sh
# Runs a GoogleTest program and passes only when it exits with 0 and its
# output has gtest's PASSED line and no FAILED line.  The exit code alone
# misses a program ended from outside (its Wine server killed, say), which
# can still exit with 0; the PASSED line alone misses a program that crashes
# after its last test, in a static destructor, say.  (A crash inside a DLL's
# entry point, as it detaches, shows in neither: Wine's loader catches it.)
#   run-gtest.sh RUNNER... PROGRAM.exe [ARGUMENTS...]
# RUNNER is what runs the program, such as wine-run.sh PREFIX.
set -u
out=$(mktemp "${TMPDIR:-/tmp}/run-gtest.XXXXXX") || exit 1
trap 'rm -f "$out" "$out.rc"' EXIT
trap 'exit 1' HUP INT TERM

# The program's output goes on to the caller as it comes; its exit code
# comes back through a file, as the pipe gives tee's.
{ "$@"; echo $? >"$out.rc"; } | tee "$out"
rc=$(cat "$out.rc" 2>/dev/null)

fail() {
    echo "run-gtest: $1" >&2
    exit 1
}
passed=no
grep -q '^\[  PASSED  \]' "$out" && passed=yes
grep -q '^\[  FAILED  \]' "$out" && fail "gtest reported a FAILED test"
if [ "${rc:-}" != 0 ]; then
    [ $passed = yes ] && fail "the program ended with exit code $rc after its tests passed (a crash on the way out?)"
    fail "the program ended with exit code ${rc:-unknown}"
fi
[ $passed = yes ] || fail "no PASSED line from gtest: the tests did not run to their end"
exit 0
