#!/bin/sh
# Cross-builds the Windows programs (quorvantil.exe, quorvantil-cli.exe,
# quorvantil-check.exe) for 32-bit x86 into a folder, ready for
# `cpack -G ZIP` there.
#
#   scripts/build_windows.sh [--install] BUILD_DIR [EXTRA_CMAKE_ARGS...]
#   JOBS=4 scripts/build_windows.sh build-win    (build jobs; default: the processors)
#
# With --install it first runs scripts/install-deps.sh, which (as root on
# Debian) installs the MinGW-w64 cross compiler of the POSIX thread model
# and Wine with its 32-bit half, so that the Wine tests can run the
# result.  On success
# BUILD_DIR/quorvantil.exe is the program.  Without the cross compiler it
# says so and exits with status 77, which callers take as "skip the Windows
# part".
set -eu

install=no
if [ "${1:-}" = "--install" ]; then
    install=yes
    shift
fi
if [ $# -lt 1 ]; then
    echo "usage: $0 [--install] BUILD_DIR [EXTRA_CMAKE_ARGS...]" >&2
    exit 2
fi
build_dir=$1
shift
# JOBS: parallel build jobs, the processor count unless set.
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
case "$jobs" in
    ''|*[!0-9]*|0) echo "JOBS must be a number of build jobs, not '$jobs'" >&2; exit 2 ;;
esac
source_dir=$(cd "$(dirname "$0")/.." && pwd)

if [ "$install" = yes ]; then
    "$source_dir/scripts/install-deps.sh"
fi

# The toolchain names the POSIX thread model's compilers.
if ! command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1; then
    echo "i686-w64-mingw32-g++-posix not found (Debian: apt-get install g++-mingw-w64-i686-posix)"
    exit 77
fi

cmake -S "$source_dir" -B "$build_dir" \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-i686-w64-mingw32.cmake" "$@"
cmake --build "$build_dir" -j "$jobs"
test -f "$build_dir/quorvantil.exe"
