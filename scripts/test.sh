#!/usr/bin/env bash
# Builds both targets and runs every test through CTest: host unit tests and the JVM
# tests against the Linux library, then the Windows tests under Wine, then the host tests
# under the sanitizers.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/build.sh
jobs=$(nproc)
status=0
ctest --test-dir build/host --output-on-failure -j "$jobs" || status=1
ctest --test-dir build/windows --output-on-failure -j "$jobs" || status=1
ctest --test-dir build/sanitize --output-on-failure -j "$jobs" || status=1
exit $status
