#!/usr/bin/env bash
# What the stack canaries in LibRaw, libjpeg-turbo and zlib cost: decode's LibRaw pipeline
# (bench/libraw_calls.cpp pipeline: open_buffer, decode's parameters, unpack, dcraw_process,
# dcraw_make_mem_image) on the host flavour of scripts/build-libraw.sh as the product builds
# it, against the same flavour built without -fstack-protector-strong
# (TAVIMERO_LIBRAW_STACK_GUARD=off), each in a process of its own, rounds alternating
# (decode_bench time), medians; instructions inside the call (callgrind) beside the time.
# On the 24-megapixel fixtures and the camera samples at limits 0 and 1000. Prints a
# Markdown table. Expects a built host tree (scripts/build.sh host).
#   bench/stack_guard_bench.sh [ROUNDS]      # default 7
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
rounds="${1:-7}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. bench/figures.sh

guarded=$(scripts/build-libraw.sh host | tail -n 1)
unguarded=$(TAVIMERO_LIBRAW_STACK_GUARD=off scripts/build-libraw.sh host | tail -n 1)
for build in guarded unguarded; do libraw_calls_program "$scratch/$build" "${!build}"; done

files=(build/host/fixtures/bayer-6000x4000.dng build/host/fixtures/lossless-6000x4000.dng)
for sample in ../shared/raw-samples/*; do
  case "$sample" in *.md|*stripped*|*'*') ;; *) files+=("$sample") ;; esac
done

count() {  # key program file limit
  valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect='*measuredCall*' \
    "$2" count pipeline "$3" "$4" 2 2>&1 >/dev/null | sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' > "$scratch/$1.count" || true
}
count_jobs=$(( $(nproc) / 2 > 6 ? 6 : ($(nproc) / 2 > 0 ? $(nproc) / 2 : 1) ))
if command -v valgrind >/dev/null; then
  for file in "${files[@]}"; do
    for limit in 0 1000; do
      for build in guarded unguarded; do
        queue_count "$count_jobs" "$(basename "$file")-$build-$limit" "$scratch/$build" "$file" "$limit"
      done
    done
  done
  wait || true
fi

echo "decode's LibRaw pipeline with canaries in LibRaw, libjpeg-turbo and zlib against the same build without them"
echo "(medians of $rounds alternating rounds, each build in a process of its own; load average $(cut -d' ' -f1-3 /proc/loadavg))"
echo
echo "| file | limit | guarded Minstr | unguarded Minstr | instructions | guarded ms | unguarded ms | time | CPU time |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
for file in "${files[@]}"; do
  key=$(basename "$file")
  for limit in 0 1000; do
    read -r ours theirs our_cpu their_cpu _ < <(build/host/bin/decode_bench time "plain:$scratch/guarded" \
      "plain:$scratch/unguarded" "$file" "$limit" "$rounds")
    g=$(counted "$key-guarded-$limit") u=$(counted "$key-unguarded-$limit")
    echo "| $key | $limit | $(millions "$g" 1) | $(millions "$u" 1) | $(ratio "$g" "$u") | $ours | $theirs |" \
         "$(ratio "$ours" "$theirs") | $(ratio "$our_cpu" "$their_cpu") |"
  done
done
