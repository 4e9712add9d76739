#!/usr/bin/env bash
# Installs what is missing, then configures and builds the named build trees, all three
# when none is named:
#   host      build/host      Linux: libtavimeroraw.so, host unit tests, JVM tests
#   windows   build/windows   Windows x86-64: tavimeroraw.dll, opener.exe, tests run under Wine
#   sanitize  build/sanitize  Linux under AddressSanitizer and UndefinedBehaviorSanitizer
#                             (clang): the host unit tests, the hostile-file regression and
#                             the RAW fuzzer
# Each configure builds (or finds cached) its LibRaw through scripts/build-libraw.sh.
#   scripts/build.sh [host] [windows] [sanitize]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
trees=("$@")
[ ${#trees[@]} -gt 0 ] || trees=(host windows sanitize)

scripts/install-deps.sh
jobs=$(nproc)

for tree in "${trees[@]}"; do
  case "$tree" in
    host)
      cmake -S . -B build/host -DCMAKE_BUILD_TYPE=Release >/dev/null ;;
    windows)
      cmake -S . -B build/windows -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null ;;
    sanitize)
      cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIMERO_SANITIZE=ON \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null ;;
    *)
      echo "unknown build tree $tree (host, windows or sanitize)" >&2
      exit 2 ;;
  esac
  cmake --build "build/$tree" -j "$jobs"
done
