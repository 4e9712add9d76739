#!/usr/bin/env bash
# Runs a Windows program under Wine, headless, in the test prefix of the build tree.
# CTest calls it as the cross-compiling emulator.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export WINEPREFIX="${WINEPREFIX:-${TAVIMERO_WINEPREFIX:-$here/../build/wineprefix}}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko install prompts in a fresh prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# A test that shows windows names the file in which the run's Xvfb left its display number.
if [ -n "${TAVIMERO_DISPLAY_FILE:-}" ]; then
  export DISPLAY=":$(cat "$TAVIMERO_DISPLAY_FILE")"
fi
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
# Without Linux's address randomisation. This Wine has no preloader to reserve the addresses
# that Windows keeps fixed before anything else is mapped, and Linux puts the heap of the
# loader (linked at 0x7d000000) anywhere in the gigabyte above it, which takes in the shared
# user data page at 0x7ffe0000: about one process start in a few thousand then dies before
# it runs ("failed to map the shared user data: c0000018"), and a CreateProcess of it fails
# with ERROR_INTERNAL_ERROR. Children inherit the setting.
exec setarch "$(uname -m)" --addr-no-randomize "$wine" "$@"
