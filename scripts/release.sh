#!/usr/bin/env bash
# Makes the release packages from this tree, with the version on the
# project() line of CMakeLists.txt:
#   build-release/quorvantil_<version>_<arch>.deb
#   build-win-release/quorvantil-<version>-win32.zip
#
#   scripts/release.sh
#
# The .deb needs dpkg-dev for its Depends and help2man for the manual pages;
# the zip needs the cross compiler (scripts/install-deps.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DQUORVANTIL_MAN=ON
cmake --build build-release -j "$jobs"
(cd build-release && cpack -G DEB)

scripts/build_windows.sh build-win-release -DCMAKE_BUILD_TYPE=Release
# Only this run's zip is left in the folder.
rm -f build-win-release/quorvantil-*-win32.zip
(cd build-win-release && cpack -G ZIP)
