#!/bin/sh
# Builds the portable decoders natively with libFuzzer and the address and
# undefined-behaviour sanitizers (into build/fuzz), runs their unit tests,
# then each fuzz target over its corpus (regression, fast) and for
# KESTROVA_FUZZ_SECONDS seconds (default 60) of new inputs.  Any sanitizer
# report, broken invariant, crash, leak or timeout fails the run, and the
# input that caused it is printed.
#   sh tests/fuzz/run.sh [--merge]
# --merge then rebuilds tests/fuzz/corpus from it, what the timed runs
# found and the seeds: only inputs that add coverage, and every input
# named regression-* (one that once made a target fail).
set -u
cd "$(dirname "$0")/../.."
src=tests/fuzz
build=build/fuzz
seconds=${KESTROVA_FUZZ_SECONDS:-60}
merge=0
[ "${1:-}" = "--merge" ] && merge=1
mkdir -p "$build/logs"

echo "==== fuzz: native build (clang, address and undefined-behaviour sanitizers)"
if ! { CC=clang CXX=clang++ cmake -S "$src" -B "$build" && cmake --build "$build" -j2; } \
        >"$build/logs/build.log" 2>&1; then
    tail -n 40 "$build/logs/build.log"
    echo "==== fuzz: BUILD FAILED (log: $build/logs/build.log)"
    exit 1
fi

status=0
echo "==== fuzz: unit tests of lib/image"
if ! "$build/image_tests" --gtest_brief=1 >"$build/logs/image_tests.log" 2>&1; then
    cat "$build/logs/image_tests.log"
    echo "==== fuzz: image_tests FAILED"
    status=1
fi

rm -rf "$build/seeds"
python3 "$src/make_seeds.py" "$build/seeds" || exit 1

# Runs a target; on failure prints the report and the reproducer.
run_target() {
    target=$1 phase=$2
    shift 2
    log="$build/logs/$target-$phase.log"
    mkdir -p "$build/artifacts/$target"
    if "$build/${target}_fuzzer" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$build/artifacts/$target/" "$@" >"$log" 2>&1; then
        return 0
    fi
    grep -E -A 25 "ERROR|runtime error|invariant broken|deadly signal|timeout|out-of-memory" "$log" | head -n 40
    reproducer=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
    echo "==== fuzz: $target $phase FAILED (log: $log)"
    if [ -n "$reproducer" ]; then
        echo "==== reproducer: $reproducer"
        echo "==== run it again: $build/${target}_fuzzer $reproducer"
    fi
    return 1
}

summary() {
    log="$build/logs/$1-$2.log"
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    cov=$(grep -E "^#[0-9]+" "$log" | grep -o "cov: [0-9]* ft: [0-9]*" | tail -n 1)
    echo "    $1 $2: ${execs:-?} executions, ${cov:-no coverage line}"
}

for target in bmp tga wav rle; do
    echo "==== fuzz: $target"
    work="$build/work/$target"
    mkdir -p "$work"
    if run_target "$target" corpus -runs=0 "$src/corpus/$target" "$build/seeds/$target"; then
        summary "$target" corpus
        if run_target "$target" timed -max_total_time="$seconds" \
                "$work" "$src/corpus/$target" "$build/seeds/$target"; then
            summary "$target" timed
        else
            status=1
        fi
    else
        status=1
    fi
    if [ $merge -eq 1 ] && [ $status -eq 0 ]; then
        fresh="$build/merge/$target"
        rm -rf "$fresh"
        mkdir -p "$fresh"
        cp "$src/corpus/$target"/regression-* "$fresh/" 2>/dev/null
        if "$build/${target}_fuzzer" -merge=1 "$fresh" "$src/corpus/$target" "$work" "$build/seeds/$target" \
                >"$build/logs/$target-merge.log" 2>&1; then
            rm -f "$src/corpus/$target"/*
            cp "$fresh"/* "$src/corpus/$target/"
            echo "    $target corpus: $(ls "$src/corpus/$target" | wc -l) inputs"
        else
            echo "==== fuzz: $target merge FAILED (log: $build/logs/$target-merge.log)"
            status=1
        fi
    fi
done

if [ $status -eq 0 ]; then
    echo "==== fuzz: all targets passed (${seconds}s each)"
else
    echo "==== fuzz: FAILURES: see above"
fi
exit $status
