#!/usr/bin/env bash
# The road of a captured photo under Wine, against the fake camera of the tests: it "shoots"
# the generated 24-megapixel DNG and the camera files of ../shared/raw-samples (when present);
# each capture is found, named, downloaded and developed through tavimeroraw.dll's exports,
# its preview written as a PNG into OUTPUT-FOLDER (default build/demo/tether), and the time
# from the camera's event to the developed preview printed.
#   scripts/tether-demo.sh [OUTPUT-FOLDER]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
# The DLL and its fake camera, and the host tree that writes the 24-megapixel DNG.
scripts/build.sh host windows >/dev/null
output=$(realpath -m "${1:-build/demo/tether}")
mkdir -p "$output"
export WINEPREFIX="$root/build/windows/wineprefix"
export TAVIMERO_RAW_SAMPLES="Z:$root/../shared/raw-samples"
scripts/wine-prefix.sh start
trap 'scripts/wine-prefix.sh stop' EXIT
scripts/wine-run.sh regsvr32 /s "Z:$root/build/windows/bin/fake_wpd.dll"
scripts/wine-run.sh build/windows/bin/tether_demo.exe "Z:$output"
