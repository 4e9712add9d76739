#!/usr/bin/env bash
# The camera makers' own formats that the writers of tests/support make at 24 megapixels
# (make_fixtures DIR round-trip: Canon's CR3 and two small ones, Nikon Z6III lossless NEF,
# Sony α7 III compressed ARW, Sony α9 III lossless ARW; a new format joins that listing in
# tests/support/fixture_set.cpp's roundTripFixtures and comes here with it) against plain
# upstream LibRaw built its own way (bench/build-plain-libraw.sh), on one thread, with the
# Linux build:
#   - the round trip: each build's unpack must name the camera and hold exactly the samples
#     written (make, model, raw size and the digest of the raw store against the listing);
#     the script stops otherwise;
#   - unpack, decode at limit 1000 and at full size against plain LibRaw's unpack and its
#     pipeline (open_buffer, decode's parameters, unpack, dcraw_process, dcraw_make_mem_image)
#     with the same parameters; plain LibRaw's unpack as a share of its pipeline at 1000;
#   - where the instructions go, stage by stage, ours against plain LibRaw's.
# The same harness (bench/libraw_calls.cpp) is built against each library, one call per
# process after a warm-up call; rounds alternate process by process, medians of wall-clock
# and CPU time, of the kernel's share and of minor page faults; instructions counted by
# callgrind inside the call. Prints Markdown tables. Expects a built host tree
# (scripts/build.sh host).
#   bench/maker_raw_bench.sh [ROUNDS [FILE...]]   # default 7 rounds; FILE: names of the
#                                                 # listing (default all of them)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
rounds="${1:-7}"
only=("${@:2}")
ours=build/host/bin/libraw_calls
files=build/host/bench-fixtures/round-trip
build/host/bin/make_fixtures "$files" round-trip

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. bench/figures.sh
plain=$(plain_bench_program)

echo "Plain LibRaw: $(cat "$(bench/build-plain-libraw.sh | tail -n 1)/versions")."
echo
echo "Round trip: decoder, camera and the digest of the raw store, against what the writer wrote"
echo
echo "| file | build | decoder | make | model | raw size | digest | as written |"
echo "|---|---|---|---|---|---|---|---|"
failed=0
chosen() { [ ${#only[@]} = 0 ] || [[ " ${only[*]} " == *" $1 "* ]]; }
names=()
while IFS=$'\t' read -r name make model width height digest; do
  chosen "$name" || continue
  names+=("$name")
  for build in ours plain; do
    binary=$ours
    [ "$build" = plain ] && binary=$plain
    IFS=$'\t' read -r decoder got_make got_model got_width got_height status got_digest < <("$binary" check "$files/$name" || true)
    same=no
    [ "$got_make/$got_model/$got_width/$got_height/$got_digest/$status" = "$make/$model/$width/$height/$digest/0" ] && same=yes
    [ "$same" = yes ] || failed=1
    echo "| $name | $build | $decoder | $got_make | $got_model | $got_width x $got_height | $got_digest | $same |"
  done
done < "$files/round-trip.tsv"
[ "$failed" = 0 ] || { echo "a build read other samples than the writer's" >&2; exit 1; }
[ ${#names[@]} -gt 0 ] || { echo "no such file in $files/round-trip.tsv: ${only[*]}" >&2; exit 2; }

# Instruction counts, several at once (valgrind is single-threaded).
count_jobs=$(( $(nproc) / 3 > 4 ? 4 : ($(nproc) / 3 > 0 ? $(nproc) / 3 : 1) ))
count() {  # key binary call file limit
  valgrind --tool=callgrind --callgrind-out-file="$scratch/$1.profile" --toggle-collect='*measuredCall*' \
    "$2" count "$3" "$4" "$5" >/dev/null 2>&1 || true
  callgrind_annotate --inclusive=yes "$scratch/$1.profile" 2>/dev/null | grep 'measuredCall' | head -n 1 |
    sed 's/^ *\([0-9,]*\).*/\1/; s/,//g' > "$scratch/$1.count" || true
}
if command -v valgrind >/dev/null; then
  for name in "${names[@]}"; do
    queue_count "$count_jobs" "$name-unpack" "$ours" unpack "$files/$name" 0
    queue_count "$count_jobs" "$name-plain-unpack" "$plain" unpack "$files/$name" 0
    for limit in 1000 0; do
      queue_count "$count_jobs" "$name-decode-$limit" "$ours" decode "$files/$name" "$limit"
      queue_count "$count_jobs" "$name-plain-$limit" "$plain" pipeline "$files/$name" "$limit"
    done
  done
  wait || true
fi

# Alternating rounds, a process each: ours, then plain LibRaw's; each prints
# "<ok> <wall ms> <CPU ms> <kernel ms> <minor faults>".
timed() {  # key our-call reference-call file limit
  : > "$scratch/$1.ours"
  : > "$scratch/$1.plain"
  for ((round = 0; round < rounds; round++)); do
    "$ours" time "$2" "$4" "$5" >> "$scratch/$1.ours"
    "$plain" time "$3" "$4" "$5" >> "$scratch/$1.plain"
  done
}
checked() {  # ratio target
  awk -v r="$1" -v t="$2" 'BEGIN { if (r == "-" || t == "-") print r; else if (r + 0 > t + 0) print r " (over " t ")"; else print r " (target " t ")" }'
}
field() { cut -d' ' -f"$2" "$scratch/$1" | median; }  # file field: the median of a column
echo
echo "Load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; $rounds alternating rounds, medians of"
echo "wall-clock ms and of the calling thread's CPU ms (user and kernel), of the kernel's ms and of the"
echo "minor page faults of the call. On a loaded machine the wall clock adds the time the thread waited"
echo "for a core; the targets are held against the CPU time."
echo
echo "| file | call | ours ms | plain LibRaw ms | time | ours CPU ms | plain LibRaw CPU ms | CPU time | ours Minstr | plain LibRaw Minstr | instructions | kernel ms of the CPU ms | minor faults |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
row() {  # name label our-call reference-call limit our-key plain-key target
  local key="$1-$3-$5" ours_ms plain_ms ours_cpu plain_cpu
  timed "$key" "$3" "$4" "$files/$1" "$5"
  ours_ms=$(field "$key.ours" 2) plain_ms=$(field "$key.plain" 2)
  ours_cpu=$(field "$key.ours" 3) plain_cpu=$(field "$key.plain" 3)
  echo "$plain_cpu" > "$scratch/$key.plain-cpu"
  echo "| $1 | $2 | $ours_ms | $plain_ms | $(ratio "$ours_ms" "$plain_ms") | $ours_cpu | $plain_cpu |" \
       "$(checked "$(ratio "$ours_cpu" "$plain_cpu")" "$8") |" \
       "$(millions "$(counted "$6")") | $(millions "$(counted "$7")") | $(ratio "$(counted "$6")" "$(counted "$7")") |" \
       "$(field "$key.ours" 4) / $(field "$key.plain" 4) | $(field "$key.ours" 5) / $(field "$key.plain" 5) |"
}
for name in "${names[@]}"; do
  row "$name" unpack unpack unpack 0 "$name-unpack" "$name-plain-unpack" 0.40
  row "$name" "decode at 1000" decode pipeline 1000 "$name-decode-1000" "$name-plain-1000" 0.40
  row "$name" "decode at 0" decode pipeline 0 "$name-decode-0" "$name-plain-0" -
done

echo
echo "Plain LibRaw's unpack as a share of its pipeline at limit 1000 (CPU time medians above; instructions)"
echo
echo "| file | unpack / pipeline at 1000, CPU time | instructions |"
echo "|---|---:|---:|"
for name in "${names[@]}"; do
  echo "| $name | $(ratio "$(cat "$scratch/$name-unpack-0.plain-cpu")" "$(cat "$scratch/$name-decode-1000.plain-cpu")") |" \
       "$(ratio "$(counted "$name-plain-unpack")" "$(counted "$name-plain-1000")") |"
done

# Inclusive instructions of a function in a profile, in millions.
inclusive() {  # key function-pattern; 0 when the profile has no such function
  { callgrind_annotate --inclusive=yes --threshold=100 "$scratch/$1.profile" 2>/dev/null || true; } | { grep -m 1 -E "$2" || true; } |
    sed 's/^ *\([0-9,]*\).*/\1/; s/,//g' | awk '{ n = $1 } END { printf "%.0f", n / 1e6 }'
}
stages() {  # name limit
  local ours_key="$1-decode-$2" plain_key="$1-plain-$2"
  [ -f "$scratch/$ours_key.profile" ] && [ -f "$scratch/$plain_key.profile" ] || return 0
  local a_total b_total a_open b_open a_dcraw b_dcraw a_unpack b_unpack a_copy b_copy a_scale b_scale a_rgb b_rgb
  a_total=$(inclusive "$ours_key" 'RawDecoder_decode') b_total=$(inclusive "$plain_key" 'measuredCall')
  a_open=$(inclusive "$ours_key" 'LibRaw::open_buffer\(') b_open=$(inclusive "$plain_key" 'LibRaw::open_buffer\(')
  a_dcraw=$(inclusive "$ours_key" 'LibRaw::dcraw_process\(') b_dcraw=$(inclusive "$plain_key" 'LibRaw::dcraw_process\(')
  a_unpack=$(inclusive "$ours_key" 'LibRaw::unpack\(') b_unpack=$(inclusive "$plain_key" 'LibRaw::unpack\(')
  a_copy=$(inclusive "$ours_key" 'LibRaw::raw2image_ex') b_copy=$(inclusive "$plain_key" 'LibRaw::raw2image_ex')
  a_scale=$(inclusive "$ours_key" 'LibRaw::scale_colors\(') b_scale=$(inclusive "$plain_key" 'LibRaw::scale_colors\(')
  a_rgb=$(inclusive "$ours_key" 'LibRaw::convert_to_rgb\(') b_rgb=$(inclusive "$plain_key" 'LibRaw::convert_to_rgb\(')
  local a_rest=$((a_dcraw - a_copy - a_scale - a_rgb)) b_rest=$((b_dcraw - b_copy - b_scale - b_rgb))
  local a_own=$((a_total - a_dcraw - a_unpack - a_open)) b_own=$((b_total - b_dcraw - b_unpack - b_open))
  stage() { echo "| $1 | $2 | $3 | $4 | $(ratio "$4" "$3") | $(ratio "$4" "$a_total") |"; }  # file label plain ours
  stage "$1 at $2" unpack "$b_unpack" "$a_unpack"
  stage "" "copy into the working image (raw2image_ex)" "$b_copy" "$a_copy"
  stage "" scale_colors "$b_scale" "$a_scale"
  stage "" convert_to_rgb "$b_rgb" "$a_rgb"
  stage "" "the rest of dcraw_process" "$b_rest" "$a_rest"
  stage "" open_buffer "$b_open" "$a_open"
  echo "| | the rest (ours: box filter, table, result; plain: the bitmap) | $b_own | $a_own | | $(ratio "$a_own" "$a_total") |"
  stage "" "in all" "$b_total" "$a_total"
}
echo
echo "Where the instructions go (Minstr, callgrind, inclusive): plain LibRaw's pipeline against decode as built"
echo
echo "| file | stage | plain LibRaw | ours | ours / plain | share of ours |"
echo "|---|---|---:|---:|---:|---:|"
for name in "${names[@]}"; do
  for limit in 1000 0; do stages "$name" "$limit"; done
done
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
