#!/usr/bin/env bash
# start: boots the Wine prefix named by WINEPREFIX (creating it on first use) and keeps a
# persistent wineserver up, so that each test's process starts in milliseconds.
# stop: ends that wineserver and every Wine process still running in the prefix.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
export WINEPREFIX WINEDEBUG="${WINEDEBUG:--all}"
server=/usr/lib/wine/wineserver
[ -x "$server" ] || server=$(command -v wineserver)
case "${1:-}" in
  start)
    mkdir -p "$WINEPREFIX"
    "$server" -p </dev/null >/dev/null 2>&1
    "$here/wine-run.sh" wineboot -i >/dev/null 2>&1
    "$here/wine-run.sh" cmd /c exit 0
    ;;
  stop)
    "$server" -k || true
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
