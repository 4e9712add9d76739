#!/usr/bin/env bash
# The table-driven lossless-JPEG rows against LibRaw's own (ljpeg_row), on one thread, with
# the Linux build: every figure a ratio against a reference taken in the same run, rounds
# alternating, medians quoted, instructions counted by callgrind beside the time.
#   - unpack of the 24-megapixel lossless-JPEG DNG and of the same samples laid out as
#     Canon's CR2 (one scan through slices), against LibRaw's unpack with its own rows;
#   - decode of both at limits 1000 and 0 against LibRaw's pipeline with its own rows;
#   - decode of the other fixtures and the camera samples at limit 1000 against the same
#     (files that hold no lossless JPEG take the same path both ways);
#   - where decode's instructions go, stage by stage (unpack, the copy into the working
#     image, scale_colors, convert_to_rgb, our own), before (LibRaw's rows) and after.
# Prints Markdown tables. Expects a built host tree (scripts/build.sh host).
#   bench/ljpeg_bench.sh [ROUNDS]      # default 7
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
rounds="${1:-7}"
bench=build/host/bin/decode_bench
fixtures=build/host/fixtures
build/host/bin/make_fixtures build/host/bench-fixtures bench
dng=$fixtures/lossless-6000x4000.dng
sliced=build/host/bench-fixtures/sliced-6000x4000.tif

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. bench/figures.sh

# Instruction counts, several at once (valgrind is single-threaded); the profiles are kept
# for the stage table.
count_jobs=$(( $(nproc) / 3 > 4 ? 4 : ($(nproc) / 3 > 0 ? $(nproc) / 3 : 1) ))
count() {  # key call file limit
  valgrind --tool=callgrind --callgrind-out-file="$scratch/$1.profile" --toggle-collect='*measuredCall*' \
    "$bench" count "$2" "$3" "$4" decode rows >/dev/null 2>&1 || true
  callgrind_annotate --inclusive=yes "$scratch/$1.profile" 2>/dev/null | grep 'measuredCall' | head -n 1 |
    sed 's/^ *\([0-9,]*\).*/\1/; s/,//g' > "$scratch/$1.count" || true
}
queue() { queue_count "$count_jobs" "$@"; }
if command -v valgrind >/dev/null; then
  for file in "$dng" "$sliced"; do
    key=$(basename "$file")
    queue "$key-unpack" unpack "$file" 0
    queue "$key-unpack-rows" unpack-rows "$file" 0
    for limit in 1000 0; do
      queue "$key-decode-$limit" decode "$file" "$limit"
      queue "$key-rows-$limit" rows "$file" "$limit"
    done
  done
  wait || true
fi
checked() {  # ratio target
  awk -v r="$1" -v t="$2" 'BEGIN { if (r == "-") print "-"; else if (r + 0 > t + 0) print r " (over " t ")"; else print r " (target " t ")" }'
}

echo "Load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; $rounds alternating rounds, medians;"
echo "CPU ms, kernel ms and minor page faults as ours / LibRaw's rows."
echo
echo "| file | call | ours ms | LibRaw's rows ms | time | ours Minstr | LibRaw's rows Minstr | instructions | CPU ms | kernel ms | page faults |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
row() {  # file label call reference limit our-count-key reference-count-key target
  local ours ref our_cpu ref_cpu our_sys ref_sys our_faults ref_faults r
  read -r ours ref our_cpu ref_cpu our_sys ref_sys our_faults ref_faults \
    < <("$bench" time "$3" "$4" "$1" "$5" "$rounds")
  r=$(ratio "$ours" "$ref")
  [ "$8" = - ] || r=$(checked "$r" "$8")
  echo "| $(basename "$1") | $2 | $ours | $ref | $r |" \
       "$(millions "$(counted "$6")") | $(millions "$(counted "$7")") | $(ratio "$(counted "$6")" "$(counted "$7")") |" \
       "$our_cpu / $ref_cpu | $our_sys / $ref_sys | $our_faults / $ref_faults |"
}
for file in "$dng" "$sliced"; do
  k=$(basename "$file")
  if [ "$file" = "$dng" ]; then targets=(0.35 0.55 0.85); else targets=(- 0.60 -); fi
  row "$file" unpack unpack unpack-rows 0 "$k-unpack" "$k-unpack-rows" "${targets[0]}"
  row "$file" "decode at 1000" decode rows 1000 "$k-decode-1000" "$k-rows-1000" "${targets[1]}"
  row "$file" "decode at 0" decode rows 0 "$k-decode-0" "$k-rows-0" "${targets[2]}"
done

echo
echo "decode at limit 1000 of the other fixtures and the camera samples against LibRaw's pipeline with its own rows"
echo "(time only; none of them holds lossless JPEG, so LibRaw's part is the same both ways and these are decode against LibRaw's pipeline, as raw_bench.sh measures it)"
echo
echo "| file | call | ours ms | LibRaw's rows ms | time | ours Minstr | LibRaw's rows Minstr | instructions | CPU ms | kernel ms | page faults |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
others=("$fixtures/bayer-6000x4000.dng")
for name in small-grbg deflate-float lossy-jpeg quarter-turned; do others+=("$fixtures/$name.dng"); done
for sample in ../shared/raw-samples/*; do
  case "$sample" in *.md|*stripped*|*'*') ;; *) others+=("$sample") ;; esac
done
for file in "${others[@]}"; do row "$file" "decode at 1000" decode rows 1000 - - -; done

# Inclusive instructions of a function in a profile, in millions.
inclusive() {  # key function-pattern; 0 when the profile has no such function
  { callgrind_annotate --inclusive=yes --threshold=100 "$scratch/$1.profile" 2>/dev/null || true; } | { grep -m 1 -E "$2" || true; } |
    sed 's/^ *\([0-9,]*\).*/\1/; s/,//g' | awk '{ n = $1 } END { printf "%.0f", n / 1e6 }'
}
stages() {  # file limit
  local k after before a_total b_total a_dcraw a_open a_unpack b_unpack a_copy b_copy a_scale b_scale a_rgb b_rgb
  k=$(basename "$1")
  after="$k-decode-$2" before="$k-rows-$2"
  [ -f "$scratch/$after.profile" ] && [ -f "$scratch/$before.profile" ] || return 0
  a_total=$(inclusive "$after" 'RawDecoder_decode') b_total=$(inclusive "$before" 'libRawPipeline')
  a_dcraw=$(inclusive "$after" 'LibRaw::dcraw_process\(')
  a_open=$(inclusive "$after" 'LibRaw::open_buffer\(')
  a_unpack=$(inclusive "$after" 'LibRaw::unpack\(') b_unpack=$(inclusive "$before" 'LibRaw::unpack\(')
  a_copy=$(inclusive "$after" 'LibRaw::raw2image_ex') b_copy=$(inclusive "$before" 'LibRaw::raw2image_ex')
  a_scale=$(inclusive "$after" 'LibRaw::scale_colors\(') b_scale=$(inclusive "$before" 'LibRaw::scale_colors\(')
  a_rgb=$(inclusive "$after" 'LibRaw::convert_to_rgb\(') b_rgb=$(inclusive "$before" 'LibRaw::convert_to_rgb\(')
  local own=$((a_total - a_dcraw - a_unpack - a_open))
  local a_rest=$((a_dcraw - a_copy - a_scale - a_rgb))
  echo "| $k at $2 | unpack | $b_unpack | $a_unpack | $(ratio "$a_unpack" "$b_unpack") |"
  echo "| | copy into the working image (raw2image_ex) | $b_copy | $a_copy | $(ratio "$a_copy" "$b_copy") |"
  echo "| | scale_colors | $b_scale | $a_scale | $(ratio "$a_scale" "$b_scale") |"
  echo "| | convert_to_rgb | $b_rgb | $a_rgb | $(ratio "$a_rgb" "$b_rgb") |"
  echo "| | the rest of dcraw_process | $a_rest | $a_rest | |"
  echo "| | open_buffer | $a_open | $a_open | |"
  echo "| | our own (box filter, table, result) | $own | $own | |"
  echo "| | decode in all | $((a_total - a_unpack + b_unpack)) | $a_total | $(ratio "$a_total" "$((a_total - a_unpack + b_unpack))") |"
}
echo
echo "Where decode's instructions go (Minstr, callgrind, inclusive): before = with LibRaw's rows (its unpack,"
echo "copy, scale_colors and convert_to_rgb as LibRaw's pipeline with its own rows counts them; the rest as decode's),"
echo "after = decode as built"
echo
echo "| file | stage | before | after | after / before |"
echo "|---|---|---:|---:|---:|"
for file in "$dng" "$sliced"; do
  for limit in 1000 0; do stages "$file" "$limit"; done
done
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
