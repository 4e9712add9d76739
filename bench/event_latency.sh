#!/usr/bin/env bash
# Wpd.nextEvent's wake-up latency under Wine: from OnEvent on a thread of the fake WPD to the
# return of a waiting nextEvent, 10,000 events (or EVENTS), beside a bare condition-variable
# hand-off between the same threads, interleaved. Prints a Markdown table.
#   bench/event_latency.sh [EVENTS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
scripts/build.sh host windows >/dev/null
export WINEPREFIX="$root/build/windows/wineprefix"
scripts/wine-prefix.sh start
trap 'scripts/wine-prefix.sh stop' EXIT
scripts/wine-run.sh regsvr32 /s "Z:$root/build/windows/bin/fake_wpd.dll"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
scripts/wine-run.sh build/windows/bin/event_latency.exe "${1:-10000}"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
