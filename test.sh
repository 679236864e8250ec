#!/usr/bin/env bash
# Builds everything from scratch and runs every test:
#   1. the Windows programs, cross-built, for the tests under Wine and the zip;
#   2. the native programs with warnings as errors, and the whole suite
#      (the Wine tests included when step 1 worked);
#   3. the .deb and the Windows zip, extracted and run;
#   4. the whole suite again under AddressSanitizer and UBSan;
#   5. the fuzz targets, for a bounded time each.
# Run as root on Debian it installs what it needs first; otherwise it names
# what is missing.  Build folders: build-test/, build-win/, build-asan/,
# build-fuzz/.  Exit status 0 only when every step passed.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 2)
ci=${CI:-}

say() { printf '\n=== %s\n' "$*"; }

# ---- 0. what the build needs ----
# dpkg-dev for the .deb's Depends, help2man and man-db for the manual pages,
# lintian to check the .deb;
# libgcrypt and RapidXML for the checker, CLI11 for quorvantil-cli, natively
# and in the cross build.
required_packages=(cmake g++ make libgtest-dev dpkg-dev help2man man-db lintian
    libgcrypt20-dev librapidxml-dev libcli11-dev libgcrypt-mingw-w64-dev)
optional_packages=(clang time)
missing_required() {
    command -v cmake >/dev/null || echo cmake
    command -v g++ >/dev/null || echo g++
    command -v make >/dev/null || echo make
    [ -f /usr/include/gtest/gtest.h ] || echo libgtest-dev
    [ -f /usr/include/gcrypt.h ] || echo libgcrypt20-dev
    [ -f /usr/include/rapidxml/rapidxml.hpp ] || echo librapidxml-dev
    [ -f /usr/include/CLI/CLI.hpp ] || echo libcli11-dev
    command -v dpkg-shlibdeps >/dev/null || echo dpkg-dev
    command -v help2man >/dev/null || echo help2man
    command -v man >/dev/null || echo man-db
    command -v lintian >/dev/null || echo lintian
}
# The installed clang's libFuzzer, "" when it has none: the library sits in
# clang's resource folder, named with or without the architecture.
fuzzer_runtime() {
    find "$(clang --print-resource-dir)/lib" \( -name libclang_rt.fuzzer.a -o \
        -name "libclang_rt.fuzzer-$(uname -m).a" \) 2>/dev/null | head -n 1
}
apt_updated=""
packages_install() {
    say "installing $*"
    [ -n "$apt_updated" ] || apt-get update -q
    apt_updated=yes
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$@"
}
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    wanted=()
    for p in "${required_packages[@]}" "${optional_packages[@]}"; do
        dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || wanted+=("$p")
    done
    if [ ${#wanted[@]} -gt 0 ]; then
        packages_install "${wanted[@]}"
    fi
    # libFuzzer comes apart from clang, in libclang-rt-N-dev for clang N.
    if command -v clang >/dev/null && [ -z "$(fuzzer_runtime)" ]; then
        packages_install "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
    fi
fi
missing=$(missing_required | tr '\n' ' ')
if [ -n "$missing" ]; then
    echo "missing: $missing(install them, e.g. sudo apt-get install $missing)" >&2
    exit 1
fi

# ---- 1. the Windows programs ----
say "cross-building the Windows programs"
win_exe=""
set +e
win_output=$(tests/build_windows.sh --install build-win 2>&1)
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

# ---- 2. native build and the whole suite ----
say "native build and tests"
rm -rf build-test
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANTIL_WERROR=ON \
    -DQUORVANTIL_MAN=ON -DQUORVANTIL_WIN_EXE="$win_exe" -DQUORVANTIL_WIN_CHECK_EXE="$win_check_exe"
cmake --build build-test -j "$jobs"
# The package tests want the packages: step 3.
ctest --test-dir build-test -j "$jobs" --output-on-failure --timeout 300 -LE package

# ---- 3. the packages ----
say "packages: the .deb and the Windows zip, unpacked and run"
cpack -G DEB --config build-test/CPackConfig.cmake -B build-test
if [ -n "$win_exe" ]; then
    rm -f build-win/quorvantil-*-win32.zip
    cpack -G ZIP --config build-win/CPackConfig.cmake -B build-win
fi
QUORVANTIL_REQUIRE_PACKAGES=1 \
    ctest --test-dir build-test -j "$jobs" --output-on-failure --timeout 300 -L package

# ---- 4. the suite under the sanitizers ----
say "sanitizer build and tests"
rm -rf build-asan
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORVANTIL_WERROR=ON -DQUORVANTIL_SANITIZE=ON
cmake --build build-asan -j "$jobs"
env -u QUORVANTIL_REQUIRE_WINE ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 300

# ---- 5. fuzzing ----
if [ -x tests/run_fuzz.sh ]; then
    say "fuzzing"
    tests/run_fuzz.sh build-fuzz "${QUORVANTIL_FUZZ_SECONDS:-30}"
fi

say "all tests passed"
