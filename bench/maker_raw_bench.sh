#!/usr/bin/env bash
# The camera makers' own formats that the writers of tests/support make (Canon's CR3 so far)
# against plain upstream LibRaw built its own way (bench/build-plain-libraw.sh), on one
# thread, with the Linux build:
#   - the round trip: plain LibRaw reads back the camera and every sample that the writer
#     wrote (the project's LibRaw is held to the same by host.maker_raw_writers);
#   - unpack, and decode at limits 1000 and 0, against plain LibRaw's unpack and its pipeline
#     (open_buffer, decode's parameters, unpack, dcraw_process, dcraw_make_mem_image): the two
#     programs run in turn, round by round, medians quoted, instructions counted by callgrind
#     beside the time (decode at 1000 and unpack; full size by time alone);
#   - where the instructions of decode at 1000 go, stage by stage, ours and plain LibRaw's.
# Prints Markdown tables. Expects a built host tree (scripts/build.sh host).
#   bench/maker_raw_bench.sh [ROUNDS]      # default 5
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
rounds="${1:-5}"
bench=build/host/bin/decode_bench
files=build/host/bench-fixtures/round-trip
plain=$(bench/build-plain-libraw.sh | tail -n 1)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. bench/figures.sh
g++ -std=c++20 -O2 -I"$plain/include" -Irawdecode -Itests/rawdecode -Itests/support bench/plain_raw.cpp \
  rawdecode/preview_size.cpp "$plain/lib/libraw_r.a" "$plain/lib/libjpeg.a" "$plain/lib/libz.a" -lpthread -lm \
  -o "$scratch/plain_raw"
plain_raw="$scratch/plain_raw"
build/host/bin/make_fixtures "$files" round-trip

echo "Plain LibRaw: $(cat "$plain/versions"). Load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores."
echo
echo "| file | what the writer wrote | what plain LibRaw read | round trip |"
echo "|---|---|---|---|"
failed=0
while IFS=$'\t' read -r name expected; do
  got=$("$plain_raw" samples "$files/$name" 2>/dev/null || echo "not read")
  if [ "$got" = "$expected" ]; then verdict=same; else verdict=DIFFERENT; failed=1; fi
  echo "| $name | $expected | $got | $verdict |"
done < "$files/round-trip.txt"

# Instruction counts, several at once (valgrind is single-threaded).
count_jobs=$(( $(nproc) / 3 > 4 ? 4 : ($(nproc) / 3 > 0 ? $(nproc) / 3 : 1) ))
count() {  # key program arguments...
  local key=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$scratch/$key.profile" --toggle-collect='*measuredCall*' \
    "$@" >/dev/null 2>&1 || true
  callgrind_annotate --inclusive=yes "$scratch/$key.profile" 2>/dev/null | grep 'measuredCall' | head -n 1 |
    sed 's/^ *\([0-9,]*\).*/\1/; s/,//g' > "$scratch/$key.count" || true
}
queue() { queue_count "$count_jobs" "$@"; }
list=()
while IFS=$'\t' read -r name _; do list+=("$files/$name"); done < "$files/round-trip.txt"
if command -v valgrind >/dev/null; then
  for file in "${list[@]}"; do
    k=$(basename "$file")
    queue "$k-ours-unpack" "$bench" count unpack "$file" 0
    queue "$k-plain-unpack" "$plain_raw" count unpack "$file" 0
    queue "$k-ours-decode" "$bench" count decode "$file" 1000
    queue "$k-plain-pipeline" "$plain_raw" count pipeline "$file" 1000
  done
  wait || true
fi

echo
echo "$rounds rounds, ours then plain LibRaw's in turn, medians of wall-clock ms; Minstr by callgrind."
echo
echo "| file | call | ours ms | plain LibRaw ms | time | ours Minstr | plain Minstr | instructions |"
echo "|---|---|---:|---:|---:|---:|---:|---:|"
for file in "${list[@]}"; do
  k=$(basename "$file")
  for limit in 1000 0; do
    : > "$scratch/ours-decode" ; : > "$scratch/ours-unpack"; : > "$scratch/plain-pipeline"; : > "$scratch/plain-unpack"
    for ((round = 0; round < rounds; round++)); do
      read -r decode_ms unpack_ms _ < <("$bench" time decode unpack "$file" "$limit" 1)
      echo "$decode_ms" >> "$scratch/ours-decode"
      echo "$unpack_ms" >> "$scratch/ours-unpack"
      read -r pipeline_ms plain_unpack_ms < <("$plain_raw" time "$file" "$limit")
      echo "$pipeline_ms" >> "$scratch/plain-pipeline"
      echo "$plain_unpack_ms" >> "$scratch/plain-unpack"
    done
    ours=$(median < "$scratch/ours-decode") ref=$(median < "$scratch/plain-pipeline")
    if [ "$limit" = 1000 ]; then
      ou=$(median < "$scratch/ours-unpack") pu=$(median < "$scratch/plain-unpack")
      echo "| $k | unpack | $ou | $pu | $(ratio "$ou" "$pu") | $(millions "$(counted "$k-ours-unpack")") |" \
           "$(millions "$(counted "$k-plain-unpack")") | $(ratio "$(counted "$k-ours-unpack")" "$(counted "$k-plain-unpack")") |"
      echo "| | decode at 1000 | $ours | $ref | $(ratio "$ours" "$ref") | $(millions "$(counted "$k-ours-decode")") |" \
           "$(millions "$(counted "$k-plain-pipeline")") | $(ratio "$(counted "$k-ours-decode")" "$(counted "$k-plain-pipeline")") |"
    else
      echo "| | decode at 0 | $ours | $ref | $(ratio "$ours" "$ref") | | | |"
    fi
  done
done

# Inclusive instructions of a function in a profile, in millions.
inclusive() {  # key function-pattern; 0 when the profile has no such function
  { callgrind_annotate --inclusive=yes --threshold=100 "$scratch/$1.profile" 2>/dev/null || true; } | { grep -m 1 -E "$2" || true; } |
    sed 's/^ *\([0-9,]*\).*/\1/; s/,//g' | awk '{ n = $1 } END { printf "%.0f", n / 1e6 }'
}
echo
echo "Where the instructions of decode at 1000 go (Minstr, callgrind, inclusive), ours and plain LibRaw's pipeline"
echo
echo "| file | stage | plain LibRaw | ours | ours / plain | share of ours |"
echo "|---|---|---:|---:|---:|---:|"
for file in "${list[@]}"; do
  k=$(basename "$file") o="$k-ours-decode" p="$k-plain-pipeline"
  [ -f "$scratch/$o.profile" ] && [ -f "$scratch/$p.profile" ] || continue
  o_total=$(inclusive "$o" 'RawDecoder_decode') p_total=$(inclusive "$p" 'libRawPipeline')
  first=1
  for stage in "open_buffer:LibRaw::open_buffer\(" "unpack:LibRaw::unpack\(" "copy into the working image:LibRaw::raw2image_ex" \
               "scale_colors:LibRaw::scale_colors\(" "pre_interpolate:LibRaw::pre_interpolate\(" "convert_to_rgb:LibRaw::convert_to_rgb\(" \
               "dcraw_process in all:LibRaw::dcraw_process\(" "dcraw_make_mem_image:LibRaw::dcraw_make_mem_image"; do
    label=${stage%%:*} pattern=${stage#*:}
    a=$(inclusive "$o" "$pattern") b=$(inclusive "$p" "$pattern")
    echo "| $([ $first = 1 ] && echo "$k") | $label | $b | $a | $(ratio "$a" "$b") | $(ratio "$a" "$o_total") |"
    first=0
  done
  echo "| | the call in all | $p_total | $o_total | $(ratio "$o_total" "$p_total") | 1.000 |"
done
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$failed"
