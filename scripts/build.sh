#!/usr/bin/env bash
# Installs what is missing, then configures and builds both targets:
#   build/host     Linux: libtavimeroraw.so, host unit tests, JVM tests
#   build/windows  Windows x86-64: tavimeroraw.dll, opener.exe, tests run under Wine
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/install-deps.sh
libraw_windows=$(scripts/build-libraw-windows.sh | tail -n 1)
jobs=$(nproc)

cmake -S . -B build/host -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/host -j "$jobs"

cmake -S . -B build/windows -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DTAVIMERO_LIBRAW_ROOT="$libraw_windows" >/dev/null
cmake --build build/windows -j "$jobs"
