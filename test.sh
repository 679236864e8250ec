#!/usr/bin/env bash
# Builds everything and runs every test:
#   1. the Windows programs, cross-built, for the tests under Wine and the zip;
#   2. the native programs with warnings as errors;
#   3. the whole suite natively (the Wine tests included when step 1 worked),
#      while the sanitizer and fuzz builds compile beside it, and then the
#      whole suite again under AddressSanitizer and UBSan;
#   4. the .deb and the Windows zip, extracted and run;
#   5. the fuzz targets, for a bounded time each.
# It first runs scripts/install-deps.sh, which as root on Debian installs
# what is missing and otherwise names it.  Build folders: build-test/,
# build-win/, build-asan/, build-fuzz/; a folder that exists is built on, not
# made again (CI starts from a clean clone).  The steps that run side by side
# print their output when they end.  Exit status 0 only when every step
# passed.
#
#   ./test.sh --quick   builds build-test/ and runs the unit tests alone
set -euo pipefail
cd "$(dirname "$0")"
processors=$(nproc 2>/dev/null || echo 2)
# JOBS: parallel build jobs, the processor count unless set; the scripts
# this one calls take it from here.
jobs=${JOBS:-$processors}
case "$jobs" in
    ''|*[!0-9]*|0) echo "JOBS must be a number of build jobs, not '$jobs'" >&2; exit 2 ;;
esac
export JOBS=$jobs
# The end-to-end tests spend their time waiting on real seconds (the reader's
# start-up, a dump's closing silence), not on the processor: eight for each
# processor keep two processors about two-thirds busy.
test_jobs=$((processors * 8))
ci=${CI:-}
quick=""
case "${1:-}" in
    --quick) quick=yes ;;
    "") ;;
    *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac

say() { printf '\n=== %s\n' "$*"; }

if [ -n "$quick" ]; then
    say "native build and unit tests"
    # A folder configured before keeps its other settings (the Wine .exe).
    cmake -S . -B build-test -DQUORVANTIL_WERROR=ON >/dev/null
    cmake --build build-test -j "$jobs"
    ctest --test-dir build-test -j "$jobs" --output-on-failure -L unit
    exit 0
fi

# ---- 0. what the build and the packages need ----
scripts/install-deps.sh --packaging

# ---- 1. the Windows programs ----
say "cross-building the Windows programs"
win_exe=""
set +e
win_output=$(scripts/build_windows.sh build-win 2>&1)
win_status=$?
set -e
printf '%s\n' "$win_output" | tail -n 20
win_check_exe=""
if [ $win_status = 0 ]; then
    win_exe=$PWD/build-win/quorvantil.exe
    win_check_exe=$PWD/build-win/check/quorvantil-check.exe
elif [ $win_status = 77 ]; then
    echo "no cross compiler: the Windows tests are skipped"
else
    echo "the Windows build failed" >&2
    exit 1
fi
# In CI the Windows tests must run, not skip.
if [ -n "$ci" ] && [ -n "$win_exe" ]; then
    export QUORVANTIL_REQUIRE_WINE=1
fi

# ---- 2. native build ----
say "native build"
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANTIL_WERROR=ON \
    -DQUORVANTIL_MAN=ON -DQUORVANTIL_WIN_EXE="$win_exe" -DQUORVANTIL_WIN_CHECK_EXE="$win_check_exe"
cmake --build build-test -j "$jobs"

# ---- 3. the suites, side by side with the other builds ----
# The end-to-end tests keep to the reader's real timings (the first request
# within 500 ms, a block every 20 ms) on a machine that may be busy: a case
# that fails is run once more, and the output keeps the failed try.  Every
# case that passed only on its second try is named after its suite's run and
# again at the end of test.sh, so that a flaky case is seen and mended.
retry=(--repeat until-pass:2)
# The cases of a CTest output that ran more than once (with --repeat
# until-pass, only after a failed try) and whose last try did not fail; one
# a line.  A case's line is "[n/N ]Test #ID: NAME .... STATUS  TIME sec",
# where NAME may hold spaces (the parameter of a gtest case).
retried_cases() {
    sed -n -E 's/^ *([0-9]+\/[0-9]+ +)?Test +#[0-9]+: (.*[^ ]) +\.+ *(\*\*\*)?([A-Za-z][A-Za-z ]*[a-z]).* sec$/\2\t\4/p' "$1" |
        awk -F '\t' '{ tries[$1]++; last[$1] = $2; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
            END { for (i = 1; i <= n; i++) if (tries[order[i]] > 1 && (last[order[i]] == "Passed" || last[order[i]] == "Skipped")) print order[i] }'
}
# Runs one suite of CTest in BUILD_DIR with the options after it, then names
# the cases that needed their retry (also kept in $logs/retried).
suite() {
    local out status=0
    out=$(mktemp)
    ctest --test-dir "$1" -j "$test_jobs" --output-on-failure --timeout 300 "${@:2}" 2>&1 |
        tee "$out" || status=$?
    local retried
    retried=$(retried_cases "$out")
    rm -f "$out"
    if [ -n "$retried" ]; then
        printf '\n%s: passed only on the second try:\n' "$1"
        printf '%s\n' "$retried" | sed 's/^/    /'
        printf '%s\n' "$retried" | sed "s|^|$1: |" >>"$logs/retried"
    fi
    return $status
}
# The cases of the whole run that needed their retry, or that none did.
retried_report() {
    if [ -s "$logs/retried" ]; then
        say "cases that passed only on their second try (flaky: mend them)"
        sed 's/^/    /' "$logs/retried"
    else
        say "no case needed its retry"
    fi
}
logs=$(mktemp -d)
# A step that fails ends the run, and the steps beside it with it.
steps_end() {
    local pid
    for pid in $(jobs -p); do
        pkill -TERM -P "$pid" 2>/dev/null || true
        kill "$pid" 2>/dev/null || true
    done
    retried_report
    rm -rf "$logs"
}
trap steps_end EXIT
# Waits for a background step, prints its log, and stops the run if it failed.
step_wait() {
    local status=0
    wait "$1" || status=$?
    say "$2"
    cat "$logs/$3"
    if [ $status != 0 ]; then
        echo "$2: FAILED (status $status)" >&2
        exit 1
    fi
}
say "the whole suite natively, while the sanitizer and fuzz builds compile"
# The package tests want the packages: step 4.
suite build-test "${retry[@]}" -LE package >"$logs/native" 2>&1 &
native_pid=$!
# The builds take what the waiting tests leave of the processors: niced, so
# that the tests' own processes keep to their timings.  The suite runs again
# under the sanitizers as soon as their build is done, beside the end of the
# native run and the packages.
(
    set -e
    nice -n 10 cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORVANTIL_WERROR=ON \
        -DQUORVANTIL_SANITIZE=ON
    nice -n 10 cmake --build build-asan -j "$jobs"
    say "the whole suite under the sanitizers"
    unset QUORVANTIL_REQUIRE_WINE
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    suite build-asan "${retry[@]}"
) >"$logs/asan" 2>&1 &
asan_pid=$!
fuzz_build_pid=""
if [ -x tests/run_fuzz.sh ]; then
    nice -n 19 tests/run_fuzz.sh build-fuzz --build-only >"$logs/fuzz-build" 2>&1 &
    fuzz_build_pid=$!
fi

step_wait $native_pid "the whole suite natively" native

# ---- 4. the packages ----
say "packages: the .deb and the Windows zip, unpacked and run"
cpack -G DEB --config build-test/CPackConfig.cmake -B build-test
if [ -n "$win_exe" ]; then
    rm -f build-win/quorvantil-*-win32.zip
    cpack -G ZIP --config build-win/CPackConfig.cmake -B build-win
fi
QUORVANTIL_REQUIRE_PACKAGES=1 suite build-test -L package

step_wait $asan_pid "sanitizer build, and the whole suite on it" asan

# ---- 5. fuzzing ----
if [ -n "$fuzz_build_pid" ]; then
    step_wait $fuzz_build_pid "fuzz build" fuzz-build
    say "fuzzing"
    tests/run_fuzz.sh build-fuzz "${QUORVANTIL_FUZZ_SECONDS:-30}"
fi

say "all tests passed"
