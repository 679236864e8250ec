#!/usr/bin/env bash
# Installs what the build and its tests need, when run as root on Debian;
# anywhere else it installs nothing.  Then it names what is still missing of
# what the native build needs and fails if anything is.
#
#   scripts/install-deps.sh [--packaging]
#
# The tools of the packages (the .deb's Depends, the simulator's manual
# page, the package tests) are installed with the rest but missing ones
# fail the run only with --packaging, which test.sh and a release pass: a
# plain build does without them.
#
# The lists hold one package a line, so that a new one merges cleanly.
set -euo pipefail

packaging=""
case "${1:-}" in
    --packaging) packaging=yes ;;
    "") ;;
    *) echo "usage: $0 [--packaging]" >&2; exit 2 ;;
esac

# The native programs and their tests.
packages=(
    cmake
    g++
    make
    libgtest-dev
    libgcrypt20-dev
    librapidxml-dev
    libcli11-dev
    libboost1.81-dev
    libgcrypt-mingw-w64-dev
    libz-mingw-w64-dev
    libstb-dev
    nlohmann-json3-dev
    zlib1g-dev
)
# The packages: the .deb's Depends (dpkg-shlibdeps), the simulator's manual
# page, and the package tests' man and lintian.
packaging_packages=(
    dpkg-dev
    help2man
    man-db
    lintian
)
# The cross build and the tests under Wine; wine32 needs the i386
# architecture.  Without them the Windows part is skipped.
windows_packages=(
    g++-mingw-w64-i686
    g++-mingw-w64-i686-posix
    wine
    wine32
)
# clang for the fuzz targets, time for the bench; Chromium, its driver and
# Debian's Selenium for the web page's tests in a real browser.
optional_packages=(
    clang
    time
    chromium
    chromium-driver
    python3-selenium
)

say() { printf '\n=== %s\n' "$*"; }

installed() {
    dpkg-query -W -f '${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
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
    for p in "${packages[@]}" "${packaging_packages[@]}" "${windows_packages[@]}" \
        "${optional_packages[@]}"; do
        installed "$p" || wanted+=("$p")
    done
    # Debian's wine32 is the i386 package: the architecture comes first.
    if [[ " ${wanted[*]} " == *" wine32 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
        apt_updated=""
    fi
    if [ ${#wanted[@]} -gt 0 ]; then
        packages_install "${wanted[@]}"
    fi
    # libFuzzer comes apart from clang, in libclang-rt-N-dev for clang N.
    if command -v clang >/dev/null && [ -z "$(fuzzer_runtime)" ]; then
        packages_install "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
    fi
fi

# What the native build cannot do without, looked for by what it uses, so
# that this also holds where the packages have other names.
missing_required() {
    command -v cmake >/dev/null || echo cmake
    command -v g++ >/dev/null || echo g++
    command -v make >/dev/null || echo make
    [ -f /usr/include/gtest/gtest.h ] || echo libgtest-dev
    [ -f /usr/include/gcrypt.h ] || echo libgcrypt20-dev
    [ -f /usr/include/rapidxml/rapidxml.hpp ] || echo librapidxml-dev
    [ -f /usr/include/CLI/CLI.hpp ] || echo libcli11-dev
    [ -f /usr/include/stb/stb_image_write.h ] || echo libstb-dev
    [ -f /usr/include/nlohmann/json.hpp ] || echo nlohmann-json3-dev
    [ -f /usr/include/boost/beast.hpp ] || echo libboost1.81-dev
    [ -f /usr/include/zlib.h ] || echo zlib1g-dev
}
missing_packaging() {
    command -v dpkg-shlibdeps >/dev/null || echo dpkg-dev
    command -v help2man >/dev/null || echo help2man
    command -v man >/dev/null || echo man-db
    command -v lintian >/dev/null || echo lintian
}
missing=$(missing_required | tr '\n' ' ')
missing_packages=$(missing_packaging | tr '\n' ' ')
if [ -n "$packaging" ]; then
    missing="$missing$missing_packages"
elif [ -n "$missing_packages" ]; then
    echo "note: the packages need $missing_packages(a plain build does without them)" >&2
fi
if [ -n "$missing" ]; then
    echo "missing: $missing(install them, e.g. sudo apt-get install $missing)" >&2
    exit 1
fi
