#!/usr/bin/env bash
# Fuzzes the three RawDecoder calls (libFuzzer, with AddressSanitizer and
# UndefinedBehaviorSanitizer over our code and LibRaw) for MINUTES (default 10), on
# WORKERS processes (default 1; the environment variable FUZZ_WORKERS). Seeds: the
# generated fixtures, small lossless-JPEG files, count bombs, ../shared/raw-samples and
# ../shared/raw-hostile when present, and
# the regression corpus. The corpus grows in build/sanitize/fuzz-corpus; reproducers of
# findings land in build/sanitize/fuzz-findings (move each into
# tests/rawdecode/regression-corpus once it is mended).
#   scripts/fuzz.sh [MINUTES]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
minutes="${1:-10}"
workers="${FUZZ_WORKERS:-1}"

scripts/build.sh sanitize >/dev/null

out=build/sanitize
seeds="$out/fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds" "$out/fuzz-corpus" "$out/fuzz-findings"
"$out/bin/make_fixtures" "$seeds"
"$out/bin/make_fixtures" "$seeds" seeds
"$out/bin/make_fixtures" "$seeds" count-bombs
for folder in ../shared/raw-samples ../shared/raw-hostile tests/rawdecode/regression-corpus; do
  [ -d "$folder" ] || continue
  find "$folder" -maxdepth 1 -type f ! -name '*.md' -exec cp {} "$seeds/" \;
done

# Inputs are cut at 256 KiB, which keeps runs short; an input (the target runs the calls on it
# twice and compares) may take 60 s and 2 GB. Fork mode goes on after a finding, so that one
# campaign collects them all.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
cd "$out"
exec bin/raw_fuzzer -max_len=262144 -timeout=60 -rss_limit_mb=2048 -max_total_time=$((minutes * 60)) \
  -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -artifact_prefix=fuzz-findings/ \
  -print_final_stats=1 fuzz-corpus fuzz-seeds
