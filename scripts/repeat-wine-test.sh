#!/usr/bin/env bash
# Runs one Windows test program under Wine again and again, in a prefix of its own, until it
# fails or has passed the given number of times in a row; each run's line gives the machine's
# load averages beside it. For a test that fails only now and then, under load:
#   scripts/repeat-wine-test.sh <count> <program.exe> [gtest arguments...]
#   scripts/repeat-wine-test.sh 50 build/windows/bin/opener_run_tests.exe --gtest_filter=OpenerRun.Fifty*
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
count=${1:?how many runs}
program=${2:?which program}
shift 2
export WINEPREFIX="${REPEAT_WINEPREFIX:-$here/../build/windows/wineprefix-repeat}"
# A server left by an interrupted run of this script would refuse a second start.
"$here/wine-prefix.sh" stop >/dev/null 2>&1 || true
"$here/wine-prefix.sh" start
trap '"$here/wine-prefix.sh" stop' EXIT
log=$(mktemp)
for run in $(seq 1 "$count"); do
  started=$(date +%s.%N)
  if "$here/wine-run.sh" "$program" "$@" >"$log" 2>&1; then
    outcome=passed
  else
    outcome=FAILED
  fi
  printf 'run %d of %d %s in %.1f s, load %s\n' "$run" "$count" "$outcome" \
    "$(echo "$(date +%s.%N) - $started" | bc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
  if [ "$outcome" = FAILED ]; then
    cat "$log"
    rm -f "$log"
    exit 1
  fi
done
rm -f "$log"
echo "$count runs in a row passed"
