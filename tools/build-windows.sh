#!/usr/bin/env bash
# Cross-builds the Windows x86-64 program with Debian's MinGW-w64 into
# build-windows/quorvik-uci.exe, installing the cross compiler if needed,
# with SQLite made from Debian's source package (tools/fetch-sqlite-windows.sh)
# compiled in.
# Of the unit tests only the platform and cache tests are cross-built (with
# GoogleTest from Debian's sources), by tools/test-windows.sh, which runs them
# and the end-to-end tests against the .exe under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh cmake make g++-mingw-w64-x86-64-posix nlohmann-json3-dev googletest
bash tools/fetch-sqlite-windows.sh build-windows/sqlite

cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQUORVIK_BUILD_TESTS=ON "$@" >/dev/null
cmake --build build-windows -j2 --target quorvik-uci quorvik_cache
