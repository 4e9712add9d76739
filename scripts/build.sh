#!/usr/bin/env bash
# Installs what is missing, then configures and builds both targets:
#   build/host     Linux: libtavimeroraw.so, host unit tests, JVM tests
#   build/windows  Windows x86-64: tavimeroraw.dll, opener.exe, tests run under Wine
#   build/sanitize Linux under AddressSanitizer and UndefinedBehaviorSanitizer (clang):
#                  the host unit tests, the hostile-file regression and the RAW fuzzer
# Each configure builds (or finds cached) its LibRaw through scripts/build-libraw.sh.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build/host -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/host -j "$jobs"

cmake -S . -B build/windows -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build build/windows -j "$jobs"

cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIMERO_SANITIZE=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/sanitize -j "$jobs"
