#!/usr/bin/env bash
# The RawDecoder calls of the Linux build against LibRaw's own work with the same
# parameters, every figure a ratio against a reference taken in the same run:
#   - decode against plain upstream LibRaw's pipeline (bench/build-plain-libraw.sh:
#     open_buffer, unpack, dcraw_process, dcraw_make_mem_image, dcraw_clear_mem, in a process
#     of its own) and, beside it, against the same pipeline on the project's own LibRaw
#     build, at limits 0, 1000 and 2000: peak resident memory (one process per figure) and
#     what decode adds to the parse's, instructions inside the call (callgrind, after warm-up
#     calls), wall time (median of rounds alternating between the three); for the
#     24-megapixel fixtures also against the own build's pipeline reading a copy of the file;
#   - embeddedJpeg against LibRaw's thumbnail (open_buffer, unpack_thumb,
#     dcraw_make_mem_thumb) and whiteBalance against open_buffer alone, the same three ways;
#   - the embedded-JPEG anchor: libjpeg-turbo decoding a full-size JPEG of the same picture
#     at 1/4 scale, against decode at limit 1000, for the 24-megapixel fixtures;
#   - decode at limit 1000 of the 24-megapixel lossless-JPEG DNG from 1 to 8 threads at
#     once against one thread alone, alternating round by round.
# Prints Markdown tables. Expects a built host tree (scripts/build.sh host).
#   bench/raw_bench.sh [ROUNDS]      # default 5
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
rounds="${1:-5}"
bench=build/host/bin/decode_bench
fixtures=build/host/fixtures
modern=$fixtures/lossless-6000x4000.dng
. bench/figures.sh
plain=$(plain_bench_program)
raw_bench_file_list
files=("${raw_bench_files[@]}")
# The 24-megapixel fixtures, for the embedded-JPEG anchor.
large=("${files[@]:0:3}")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Instruction counts run beside each other (valgrind is single-threaded); the rest of the
# figures are taken one at a time afterwards.
count_jobs=$(( $(nproc) / 2 > 6 ? 6 : ($(nproc) / 2 > 0 ? $(nproc) / 2 : 1) ))
# Each call is counted after the same warm-up calls as its reference, so that both meet the
# same heap.
count() {  # key call file limit warm-up...; nothing is written for a call that fails on the file
  local key=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect='*measuredCall*' \
    "$bench" count "$@" 2>&1 >/dev/null | sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' > "$scratch/$key.count" ||
    true
}
# Plain LibRaw's pipeline, after two of its own as warm-up (decode_bench's calls are warmed
# by a decode and a pipeline).
count_plain() {  # key file limit
  valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect='*measuredCall*' \
    "$plain" count pipeline "$2" "$3" 2 2>&1 >/dev/null | sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' > "$scratch/$1.count" ||
    true
}
if command -v valgrind >/dev/null; then
  queue() { queue_count "$count_jobs" "$@"; }
  for file in "${files[@]}"; do
    key=$(basename "$file")
    for limit in 0 1000 2000; do
      queue "$key-decode-$limit" decode "$file" "$limit" decode libraw
      queue "$key-libraw-$limit" libraw "$file" "$limit" decode libraw
      while (( $(jobs -rp | wc -l) >= count_jobs )); do wait -n || true; done
      count_plain "$key-plain-$limit" "$file" "$limit" &
    done
    for call in jpeg thumb; do queue "$key-$call" "$call" "$file" 0 jpeg thumb; done
    case " ${large[*]} " in *" $file "*) queue "$key-anchor" anchor "$file" 1000 anchor ;; esac
    for call in colour parse; do queue "$key-$call" "$call" "$file" 0 colour parse; done
  done
  wait || true
fi

peak() { "$bench" peak "$@" 2>/dev/null || echo "- -"; }  # prints: peak KiB, result bytes
mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

# A ratio against its target, marked when over it.
checked() {  # ratio target
  awk -v r="$1" -v t="$2" 'BEGIN { if (r == "-") print "-"; else if (r + 0 > t + 0) print r " (over)"; else print r }'
}

# One row of a comparison: memory as (call peak - result array) / (reference peak + input
# copy, when the reference makes none), instructions, wall time and CPU time against the
# reference. Nothing for a call that fails on the file.
compare_row() {  # label call reference file limit count-key-of-call count-key-of-reference copy-in-reference
  local label=$1 call=$2 reference=$3 file=$4 limit=$5 copied=$8
  local input our_kib result ref_kib our_ms ref_ms our_cpu ref_cpu our_sys ref_sys our_faults ref_faults ours ref memory
  input=$(stat -c %s "$file")
  read -r our_kib result < <(peak "$call" "$file" "$limit")
  read -r ref_kib _ < <(peak "$reference" "$file" "$limit")
  [ "$our_kib" = - ] || [ "$ref_kib" = - ] && return 0
  read -r our_ms ref_ms our_cpu ref_cpu our_sys ref_sys our_faults ref_faults \
    < <("$bench" time "$call" "$reference" "$file" "$limit" "$rounds")
  ours=$(counted "$6") ref=$(counted "$7")
  memory=$(awk -v c=$((our_kib * 1024)) -v r=$((ref_kib * 1024)) -v res="$result" -v bytes="$input" -v copied="$copied" \
    'BEGIN { printf "%.3f", (c - res) / (r + (copied ? 0 : bytes)) }')
  echo "| $label | $(mib $((our_kib * 1024))) | $(mib $((ref_kib * 1024))) | $(mib "$input") | $(mib "$result") |" \
       "$(checked "$memory" 1.05) | $(millions "$ours" 1) | $(millions "$ref" 1) | $(checked "$(ratio "$ours" "$ref")" 1.03) |" \
       "$our_ms | $ref_ms | $(checked "$(ratio "$our_ms" "$ref_ms")" 1.05) | $(ratio "$our_cpu" "$ref_cpu") |" \
       "$our_sys / $ref_sys | $our_faults / $ref_faults |"
}

# A table of decode against a reference at limits 0, 1000 and 2000, a row per file and
# limit; the reference's instructions are those counted under its name, if any.
decode_rows() {  # reference copy-in-reference file...
  local reference=$1 copied=$2 file key limit
  shift 2
  decode_table_header
  for file in "$@"; do
    key=$(basename "$file")
    for limit in 0 1000 2000; do
      compare_row "$key | $limit" decode "$reference" "$file" "$limit" "$key-decode-$limit" "$key-$reference-$limit" "$copied"
    done
  done
}

decode_table_header() {
  echo "| file | limit | decode MiB | LibRaw MiB | input MiB | result MiB | memory | decode Minstr | LibRaw Minstr | instructions | decode ms | LibRaw ms | time | CPU time | kernel ms | page faults |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
}

# decode against plain LibRaw's pipeline, with the own build's pipeline beside it: memory as
# above against plain LibRaw, and the peak that decode adds to the parse's (a copy of the
# file and open_buffer on it); instructions and times of all three, rounds alternating.
plain_row() {  # file limit
  local file=$1 limit=$2 key input our_kib result plain_kib own_kib parse_kib memory
  local our_ms plain_ms own_ms our_cpu plain_cpu own_cpu our_sys plain_sys own_sys our_faults plain_faults own_faults
  key=$(basename "$file")
  input=$(stat -c %s "$file")
  read -r our_kib result < <(peak decode "$file" "$limit")
  read -r plain_kib _ < <("$plain" peak pipeline "$file" "$limit" 2>/dev/null || echo "- -")
  read -r own_kib _ < <(peak libraw "$file" "$limit")
  read -r parse_kib _ < <(peak parse "$file" "$limit")
  [ "$our_kib" = - ] || [ "$plain_kib" = - ] && return 0
  read -r our_ms plain_ms own_ms our_cpu plain_cpu own_cpu our_sys plain_sys own_sys our_faults plain_faults own_faults \
    < <("$bench" time decode plain libraw "$file" "$limit" "$rounds")
  memory=$(awk -v c=$((our_kib * 1024)) -v r=$((plain_kib * 1024)) -v res="$result" -v bytes="$input" \
    'BEGIN { printf "%.3f", (c - res) / (r + bytes) }')
  local ours plain_count own
  ours=$(counted "$key-decode-$limit") plain_count=$(counted "$key-plain-$limit") own=$(counted "$key-libraw-$limit")
  echo "| $key | $limit | $(mib $((our_kib * 1024))) | $(mib $((plain_kib * 1024))) | $(mib $(((our_kib - parse_kib) * 1024))) |" \
       "$memory | $(millions "$ours" 1) | $(millions "$plain_count" 1) | $(ratio "$ours" "$plain_count") |" \
       "$our_ms | $plain_ms | $(ratio "$our_ms" "$plain_ms") | $(ratio "$our_cpu" "$plain_cpu") |" \
       "$our_sys / $plain_sys | $our_faults / $plain_faults |" \
       "$(millions "$own" 1) | $(checked "$(ratio "$ours" "$own")" 1.03) | $own_ms | $(checked "$(ratio "$our_ms" "$own_ms")" 1.05) |"
}

echo "decode against plain upstream LibRaw's pipeline with the same parameters, and against the project's own LibRaw build"
echo
echo "Plain LibRaw: release $(sed -n 's/^libraw_release=//p' scripts/build-libraw.sh), its Makefile.dist's -O3, in a process of its own;"
echo "the own build: the pipeline on the LibRaw that decode links. Memory: (decode peak - result array) / (plain peak + input copy);"
echo "added: decode's peak over the parse's (a copy of the file and open_buffer). Instructions inside the call; wall time,"
echo "median of $rounds rounds alternating decode, plain, own; beside it the CPU time's ratio, the medians of the kernel's"
echo "milliseconds and of minor page faults (decode / plain). Against the own build: instructions at most 1.03, time at most 1.05."
echo "Load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores."
echo
echo "| file | limit | decode MiB | plain MiB | added MiB | memory | decode Minstr | plain Minstr | instructions | decode ms | plain ms | time | CPU time | kernel ms | page faults | own Minstr | instructions vs own | own ms | time vs own |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for file in "${files[@]}"; do
  for limit in 0 1000 2000; do plain_row "$file" "$limit"; done
done

echo
echo "The embedded-JPEG anchor: libjpeg-turbo decoding a full-size JPEG of the same picture (decode's full-size result,"
echo "quality 92, 4:2:0) at 1/4 scale, against decode and plain LibRaw at limit 1000 (medians of $rounds rounds alternating"
echo "the three; instructions inside the call)"
echo
echo "| file | JPEG MiB | anchor Minstr | decode Minstr | decode / anchor | plain / anchor | anchor ms | decode ms | plain ms | decode / anchor, time | CPU time |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for file in "${large[@]}"; do
  key=$(basename "$file")
  read -r our_ms anchor_ms plain_ms our_cpu anchor_cpu _ < <("$bench" time decode anchor plain "$file" 1000 "$rounds")
  anchor=$(counted "$key-anchor") ours=$(counted "$key-decode-1000") plain_count=$(counted "$key-plain-1000")
  echo "| $key | $("$bench" anchor-size "$file" | awk '{ printf "%.1f", $1 / 1048576 }') | $(millions "$anchor" 1) |" \
       "$(millions "$ours" 1) | $(ratio "$ours" "$anchor") | $(ratio "$plain_count" "$anchor") | $anchor_ms | $our_ms |" \
       "$plain_ms | $(ratio "$our_ms" "$anchor_ms") | $(ratio "$our_cpu" "$anchor_cpu") |"
done

echo
echo "decode of the 24-megapixel fixtures against LibRaw's pipeline reading a copy of the file, as the references"
echo "below do and as any native caller handed a Java array must (the table above reads the caller's buffer in place;"
echo "memory: (decode peak - result array) / reference peak; instructions not counted)"
echo
decode_rows copied 1 "${files[@]:0:2}"

echo
echo "embeddedJpeg against LibRaw's thumbnail, whiteBalance against LibRaw's open_buffer, each reading a copy of"
echo "the file as a native caller must (same measures; memory: (call peak - result array) / reference peak)"
echo
echo "| file | call | call MiB | reference MiB | input MiB | result MiB | memory | call Minstr | reference Minstr | instructions | call ms | reference ms | time | CPU time | kernel ms | page faults |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for file in "${files[@]}"; do
  key=$(basename "$file")
  compare_row "$key | embeddedJpeg" jpeg thumb "$file" 0 "$key-jpeg" "$key-thumb" 1
  compare_row "$key | whiteBalance" colour parse "$file" 0 "$key-colour" "$key-parse" 1
done

threads=$(nproc)
(( threads > 8 )) && threads=8
echo
echo "decode at limit 1000 of $(basename "$modern") from N threads at once against one thread alone"
echo "(medians of $rounds alternating rounds; scaling = one thread's time / N threads' time, target at least 0.8;"
echo "per decode: CPU time, its kernel share, voluntary and involuntary context switches), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| N | 1 thread ms | N threads ms | scaling | CPU ms alone | CPU ms among N | CPU alone / among N | kernel ms alone | kernel ms among N | voluntary switches among N | involuntary switches among N |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
scaling_row() {  # label, then the bench's figures
  local label=$1
  shift
  read -r one many cpu_one cpu_many _ vol_many _ invol_many sys_one sys_many _ _ <<< "$*"
  echo "| $label | $one | $many | $(awk -v r="$(ratio "$one" "$many")" 'BEGIN { print r (r + 0 < 0.8 ? " (under)" : "") }') | $cpu_one | $cpu_many | $(ratio "$cpu_one" "$cpu_many") | $sys_one | $sys_many | $vol_many | $invol_many |"
}
for n in $(seq 1 "$threads"); do
  scaling_row "$n" "$("$bench" threads "$modern" 1000 "$n" "$rounds")"
done
# The same with glibc keeping every block in its arenas (no mmap and munmap per buffer),
# which a library cannot ask for in the JVM's process: what the kernel's mapping costs.
scaling_row "$threads, no mmap" \
  "$(GLIBC_TUNABLES=glibc.malloc.mmap_threshold=4294967295:glibc.malloc.trim_threshold=4294967295 \
     "$bench" threads "$modern" 1000 "$threads" "$rounds")"
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
