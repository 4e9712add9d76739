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

# The trees' settings are CMakePresets.json's, which IDEs and `cmake --preset` read too.
for tree in "${trees[@]}"; do
  case "$tree" in
    host|windows|sanitize) cmake --preset "$tree" >/dev/null ;;
    *)
      echo "unknown build tree $tree (host, windows or sanitize)" >&2
      exit 2 ;;
  esac
  cmake --build "build/$tree" -j "$jobs"
done
