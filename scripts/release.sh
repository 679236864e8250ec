#!/usr/bin/env bash
# Makes the release packages from this tree, with the version on the
# project() line of CMakeLists.txt:
#   build-release/quorvantil_<version>_<arch>.deb
#   build-win-release/quorvantil-<version>-win32.zip
#
#   scripts/release.sh
#   JOBS=4 scripts/release.sh     (build jobs; default: the processors)
#
# The .deb needs dpkg-dev for its Depends and help2man for the manual pages;
# the zip needs the cross compiler (scripts/install-deps.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
# JOBS: parallel build jobs, the processor count unless set (the cross
# build takes it from here too).
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
case "$jobs" in
    ''|*[!0-9]*|0) echo "JOBS must be a number of build jobs, not '$jobs'" >&2; exit 2 ;;
esac
export JOBS=$jobs

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DQUORVANTIL_MAN=ON
cmake --build build-release -j "$jobs"
(cd build-release && cpack -G DEB)

scripts/build_windows.sh build-win-release -DCMAKE_BUILD_TYPE=Release
# Only this run's zip is left in the folder.
rm -f build-win-release/quorvantil-*-win32.zip
(cd build-win-release && cpack -G ZIP)
