#!/usr/bin/env bash
# The RawDecoder calls of this host build against those of another build of the Linux
# library (today's, before a change): both loaded into one process (decode_bench's
# CALL@LIBRARY, the other library through dlopen), rounds alternating, medians; instructions
# inside the call (callgrind, each after the same warm-up calls) beside the time. decode at
# limits 0, 1000 and 2000, embeddedJpeg and whiteBalance, on the fixtures of raw_bench.sh and
# the camera samples. Prints a Markdown table. Expects a built host tree.
#   bench/library_versus_bench.sh OTHER-LIBRARY [ROUNDS]      # default 5
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
other=$(realpath "${1:?usage: library_versus_bench.sh OTHER-LIBRARY [ROUNDS]}")
cd "$root"
rounds="${2:-5}"
bench=build/host/bin/decode_bench
fixtures=build/host/fixtures
build/host/bin/make_fixtures build/host/bench-fixtures bench
files=("$fixtures/bayer-6000x4000.dng" "$fixtures/lossless-6000x4000.dng" build/host/bench-fixtures/sliced-6000x4000.tif)
for name in small-grbg deflate-float lossy-jpeg quarter-turned; do files+=("$fixtures/$name.dng"); done
for sample in ../shared/raw-samples/*; do
  case "$sample" in *.md|*stripped*|*'*') ;; *) files+=("$sample") ;; esac
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. bench/figures.sh

count() {  # key call file limit warm-up...
  local key=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect='*measuredCall*' \
    "$bench" count "$@" 2>&1 >/dev/null | sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' > "$scratch/$key.count" || true
}
count_jobs=$(( $(nproc) / 2 > 6 ? 6 : ($(nproc) / 2 > 0 ? $(nproc) / 2 : 1) ))
calls() {  # file: prints "label call limit" lines
  for limit in 0 1000 2000; do echo "decode-$limit decode $limit"; done
  echo "embeddedJpeg jpeg 0"
  echo "whiteBalance colour 0"
}
if command -v valgrind >/dev/null; then
  for file in "${files[@]}"; do
    while read -r label call limit; do
      for side in now today; do
        mode=$call; [ "$side" = today ] && mode="$call@$other"
        queue_count "$count_jobs" "$(basename "$file")-$label-$side" "$mode" "$file" "$limit" "$call" "$call@$other"
      done
    done < <(calls)
  done
  wait || true
fi

echo "This build's RawDecoder calls against $(basename "$other") of another build, in one process"
echo "(medians of $rounds alternating rounds; instructions inside the call; load average $(cut -d' ' -f1-3 /proc/loadavg))"
echo
echo "| file | call | now Minstr | other Minstr | instructions | now ms | other ms | time | CPU time |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|"
for file in "${files[@]}"; do
  key=$(basename "$file")
  while read -r label call limit; do
    figures=$("$bench" time "$call" "$call@$other" "$file" "$limit" "$rounds" 2>/dev/null) || continue
    read -r ours theirs our_cpu their_cpu _ <<< "$figures"
    now=$(counted "$key-$label-now") before=$(counted "$key-$label-today")
    echo "| $key | ${label/-/ at } | $(millions "$now" 1) | $(millions "$before" 1) | $(ratio "$now" "$before") |" \
         "$ours | $theirs | $(ratio "$ours" "$theirs") | $(ratio "$our_cpu" "$their_cpu") |"
  done < <(calls)
done
