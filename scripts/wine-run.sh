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
exec "$wine" "$@"
