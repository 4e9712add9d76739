#!/usr/bin/env bash
# Runs the two soaks of the test command for MINUTES (default 30) each, side by side, under
# Wine: the tethering soak (8 threads, all ten Wpd natives against a fake camera that storms,
# fails, hangs and goes away) and the RawDecoder soak (8 threads, the three calls over the
# fixtures, ../shared/raw-samples and the hostile files). SOAK_SEED fixes the seed; each soak
# prints its seed, its calls by kind, the faults injected and its memory and handle figures,
# also into build/windows/soak-tether.log and build/windows/soak-raw.log.
#   scripts/soak.sh [MINUTES]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
minutes=${1:-30}
seconds=$((minutes * 60))
seed=${SOAK_SEED:-$(date +%s)}

scripts/build.sh windows
build=$root/build/windows
export WINEPREFIX=$build/wineprefix
scripts/wine-prefix.sh start
scripts/wine-run.sh regsvr32 /s "Z:$build/bin/fake_wpd.dll"

status=0
scripts/wine-run.sh "$build/bin/wpd_soak.exe" --seconds "$seconds" --threads 8 --seed "$seed" \
  >"$build/soak-tether.log" 2>&1 &
tether=$!
TAVIMERO_SAMPLES="Z:$root/../shared/raw-samples" TAVIMERO_HOSTILE_DIR="Z:$root/../shared/raw-hostile" \
  TAVIMERO_REGRESSION_CORPUS="Z:$root/tests/rawdecode/regression-corpus" \
  scripts/wine-run.sh "$build/bin/raw_soak.exe" --seconds "$seconds" --threads 8 --seed "$seed" \
  >"$build/soak-raw.log" 2>&1 &
raw=$!
wait $tether || status=1
wait $raw || status=1
scripts/wine-prefix.sh stop
# LibRaw's own notes on damaged files are left out of the summary.
grep -E '^(tethering|RawDecoder) soak|^calls|^faults|^private|soak (held|failed)' \
  "$build/soak-tether.log" "$build/soak-raw.log" || true
exit $status
