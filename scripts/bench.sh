#!/usr/bin/env bash
# Benchmarks RawDecoder.decode against LibRaw's own pipeline with the same parameters, on
# the generated 24-megapixel file and the real camera samples when present, at limits 0,
# 1000 and 2000. Each measurement runs in a process of its own (median of REPEATS rounds,
# peak resident memory of that process). Prints a Markdown table.
#   scripts/bench.sh [REPEATS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
repeats="${1:-3}"

scripts/install-deps.sh
cmake -S . -B build/host -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/host -j "$(nproc)" --target decode_bench raw_fixtures >/dev/null
bench=build/host/bin/decode_bench

files=(build/host/fixtures/bayer-6000x4000.dng)
for sample in ../shared/raw-samples/*; do
  case "$sample" in *.md|*stripped*|*'*') ;; *) files+=("$sample") ;; esac
done

echo "| file | limit | decode ms | LibRaw ms | ratio | decode peak MiB | LibRaw peak MiB |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for file in "${files[@]}"; do
  for limit in 0 1000 2000; do
    read -r ref_ms ref_kib < <("$bench" libraw "$file" "$limit" "$repeats")
    read -r our_ms our_kib < <("$bench" ours "$file" "$limit" "$repeats")
    awk -v f="$(basename "$file")" -v l="$limit" -v o="$our_ms" -v r="$ref_ms" -v ok="$our_kib" -v rk="$ref_kib" \
      'BEGIN { printf "| %s | %d | %.1f | %.1f | %.3f | %.0f | %.0f |\n", f, l, o, r, o / r, ok / 1024, rk / 1024 }'
  done
done
