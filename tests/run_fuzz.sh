#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   tests/run_fuzz.sh BUILD_DIR SECONDS
#   tests/run_fuzz.sh BUILD_DIR --build-only   (builds them and stops)
# Everything is compiled with AddressSanitizer, UBSan and coverage; any crash,
# leak, time-out or sanitizer report fails the run (exit 1) and leaves the
# input that caused it in BUILD_DIR/fuzz-artifacts/.  Inputs found are kept
# in BUILD_DIR/fuzz-corpus/, so a later run goes on from there.  Without
# clang or libFuzzer it says so and exits 0, unless run as root (where the
# test command installs them, so their absence is an error).
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR SECONDS" >&2
    exit 2
fi
cd "$(dirname "$0")/.."
build=$1
seconds=$2
# JOBS: parallel build jobs, the processor count unless set.
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
case "$jobs" in
    ''|*[!0-9]*|0) echo "JOBS must be a number of build jobs, not '$jobs'" >&2; exit 2 ;;
esac

fuzz_skip() {
    if [ "$(id -u)" = 0 ]; then
        echo "fuzzing: $1" >&2
        exit 1
    fi
    echo "fuzzing skipped: $1"
    exit 0
}

command -v clang++ >/dev/null || fuzz_skip "clang++ not found (Debian: clang)"
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n' \
    >"$probe_dir/probe.cpp"
clang++ -fsanitize=fuzzer,address,undefined "$probe_dir/probe.cpp" -o "$probe_dir/probe" 2>/dev/null ||
    fuzz_skip "clang++ cannot link -fsanitize=fuzzer (libFuzzer missing; Debian: libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev)"

mkdir -p "$build"
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVANTIL_WERROR=ON -DQUORVANTIL_SANITIZE=ON -DQUORVANTIL_FUZZ=ON \
    -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log" >&2; exit 1; }

targets=(header_reply:corpus_header transfer_name:corpus_name dat_clrmamepro:corpus_cmpro
         dat:corpus_dat zip_archive:corpus_zip)
names=()
for pair in "${targets[@]}"; do names+=("fuzz_${pair%%:*}"); done
cmake --build "$build" -j "$jobs" --target "${names[@]}"
[ "$seconds" = --build-only ] && exit 0

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/fuzz-artifacts"
pids=()
for pair in "${targets[@]}"; do
    name=fuzz_${pair%%:*}
    seeds=tests/fuzz/${pair#*:}
    corpus=$build/fuzz-corpus/${pair%%:*}
    mkdir -p "$corpus"
    echo "running $name for ${seconds}s (log: $build/$name.log)"
    "$build/tests/fuzz/$name" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$build/fuzz-artifacts/$name-" "$corpus" "$seeds" \
        >"$build/$name.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!pids[@]}"; do
    name=${names[$i]}
    status=0
    wait "${pids[$i]}" || status=$?
    # A report that did not stop the run still fails it.
    if [ $status != 0 ] || grep -qE 'ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|runtime error:' \
        "$build/$name.log"; then
        echo "$name FAILED (status $status):" >&2
        tail -n 40 "$build/$name.log" >&2
        failed=1
    else
        runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$build/$name.log" | grep -oE '[0-9]+$' || echo '?')
        echo "$name passed: $runs inputs in ${seconds}s"
    fi
done
exit $failed
