#!/bin/sh
# Cross-builds the Windows programs (quorvantil.exe, quorvantil-check.exe,
# cli/quorvantil-cli.exe) for 32-bit x86 into a folder, ready for
# `cpack -G ZIP` there.
#
#   tests/build_windows.sh [--install] BUILD_DIR [EXTRA_CMAKE_ARGS...]
#
# With --install, run as root on Debian, it first installs what is missing:
# the MinGW-w64 cross compiler, and Wine with its 32-bit half (wine32 needs
# the i386 architecture), so that the Wine tests can run the result.
# On success BUILD_DIR/quorvantil.exe is the program.  Without the cross
# compiler it says so and exits with status 77, which callers take as "skip
# the Windows part".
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
source_dir=$(cd "$(dirname "$0")/.." && pwd)

wine32_present() {
    # Debian's multiarch wine runs 32-bit programs only with wine32:i386.
    if command -v dpkg-query >/dev/null 2>&1; then
        dpkg-query -W -f '${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'
    else
        command -v wine >/dev/null 2>&1
    fi
}

if [ "$install" = yes ] && { [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null 2>&1; }; then
    echo "not root on a Debian system: installing nothing"
elif [ "$install" = yes ]; then
    if ! command -v i686-w64-mingw32-g++ >/dev/null 2>&1 ||
       ! command -v wine >/dev/null 2>&1 || ! wine32_present; then
        dpkg --add-architecture i386
        apt-get update
        DEBIAN_FRONTEND=noninteractive apt-get install -y g++-mingw-w64-i686 wine wine32
    fi
fi

if ! command -v i686-w64-mingw32-g++ >/dev/null 2>&1; then
    echo "i686-w64-mingw32-g++ not found (Debian: apt-get install g++-mingw-w64-i686)"
    exit 77
fi

cmake -S "$source_dir" -B "$build_dir" \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-i686-w64-mingw32.cmake" "$@"
cmake --build "$build_dir" -j "$(nproc 2>/dev/null || echo 2)"
test -f "$build_dir/quorvantil.exe"
