#!/usr/bin/env bash
# Builds the programs in release mode into build-bench/ and measures them
# against the simulator (and, for the save upload, bench/upload_device, which
# CMake builds with the programs), then the checker (bench/check_bench.py), the
# checker on a made collection against rhash (bench/collection_bench.py) and a
# verified dump of a known and an unknown cartridge (bench/dump_bench.py) and
# a dump through quorvantil-web against one by quorvantil-cli (bench/web_bench.py):
# prints one line per figure, "name: value (goal)".
#   bench/run.sh            # exit status 1 when a figure misses its goal
#   bench/run.sh --runs upload,wine   # only some of the runs (bench.py --help)
# Takes about five minutes, most of it the paced transfers at the real line
# speed.  Scratch files go to build-bench/bench-work/, the cross build of
# quorvantil.exe for the upload under Wine to build-bench-win/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
# JOBS: parallel build jobs, the processor count unless set.
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
case "$jobs" in
    ''|*[!0-9]*|0) echo "JOBS must be a number of build jobs, not '$jobs'" >&2; exit 2 ;;
esac

mkdir -p "$build"
log=$build/build.log
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >"$log" 2>&1 ||
    { cat "$log" >&2; exit 1; }
cmake --build "$build" -j "$jobs" --target quorvantil quorvantil-sim quorvantil-check quorvantil-cli quorvantil-web upload_device >>"$log" 2>&1 ||
    { cat "$log" >&2; exit 1; }

# The upload by quorvantil.exe under Wine, when the cross compiler is there.
exe=""
if scripts/build_windows.sh "$build-win" -DCMAKE_BUILD_TYPE=Release >"$build/build-win.log" 2>&1; then
    exe=$build-win/quorvantil.exe
fi

status=0
python3 bench/bench.py --client "$build/quorvantil" --sim "$build/sim/quorvantil-sim" \
    --device "$build/bench/upload_device" --work "$build/bench-work" --exe "$exe" "$@" || status=1
python3 bench/check_bench.py --check "$build/check/quorvantil-check" \
    --work "$build/bench-work/check" || status=1
python3 bench/collection_bench.py --check "$build/check/quorvantil-check" \
    --work "$build/bench-work/collection" || status=1
python3 bench/dump_bench.py --cli "$build/cli/quorvantil-cli" --sim "$build/sim/quorvantil-sim" \
    --work "$build/bench-work/dump" || status=1
python3 bench/web_bench.py --web "$PWD/$build/web/quorvantil-web" --cli "$PWD/$build/cli/quorvantil-cli" \
    --sim "$PWD/$build/sim/quorvantil-sim" --work "$build/bench-work/web" || status=1
exit $status
