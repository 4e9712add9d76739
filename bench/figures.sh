# Helpers of the benchmark scripts that count instructions with callgrind and print ratios;
# sourced, with $scratch set to the script's scratch folder.

# At most $1 instruction counts at once (valgrind is single-threaded), then runs `count`
# with the rest of the arguments in the background.
queue_count() {  # jobs count-arguments...
  local jobs=$1
  shift
  while (( $(jobs -rp | wc -l) >= jobs )); do wait -n || true; done
  count "$@" &
}
# The instructions counted under a key; empty when the call was not counted.
counted() { cat "$scratch/$1.count" 2>/dev/null || true; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "-"; else printf "%.3f", a / b }'; }
# Millions, with $2 decimals (none when not given); "-" for nothing.
millions() { awk -v n="$1" -v d="${2:-0}" 'BEGIN { if (n == "") print "-"; else printf "%." d "f", n / 1e6 }'; }
# The median of the numbers on standard input, one a line ("-" for none).
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# bench/libraw_calls.cpp built as PROGRAM against the LibRaw of FOLDER (its include/ and
# lib/ with libjpeg and zlib beside it); rebuilt when its sources or that library are newer.
libraw_calls_program() {  # program folder
  local program=$1 folder=$2
  if [ ! -x "$program" ] || [ -n "$(find bench/libraw_calls.cpp bench/bench_clock.h bench/libraw_pipeline.h rawdecode/preview_size.cpp \
       rawdecode/develop_parameters.h tests/rawdecode/raw_store.h tests/support/sample_digest.h "$folder/lib/libraw_r.a" \
       -newer "$program" 2>/dev/null)" ]; then
    mkdir -p "$(dirname "$program")"
    g++ -O2 -g -std=c++20 -I"$folder/include" -Irawdecode -Ibench -Itests/rawdecode -Itests/support -o "$program" \
      bench/libraw_calls.cpp rawdecode/preview_size.cpp "$folder/lib/libraw_r.a" "$folder/lib/libjpeg.a" \
      "$folder/lib/libz.a" -lpthread -lm
  fi
}
# libraw_calls against plain upstream LibRaw (bench/build-plain-libraw.sh), built beside
# decode_bench, which finds it there for its reference `plain`. Prints its path.
plain_bench_program() {
  local program=build/host/bin/libraw_calls_plain
  libraw_calls_program "$program" "$(bench/build-plain-libraw.sh | tail -n 1)"
  echo "$program"
}
# The files of the RAW benchmarks: the 24-megapixel fixtures (uncompressed and lossless-JPEG
# DNGs, the CR2-like sliced scan, written by make_fixtures into build/host/bench-fixtures),
# small DNGs of four codings and the real camera files of ../shared/raw-samples. Sets the
# array raw_bench_files.
raw_bench_file_list() {
  local fixtures=build/host/fixtures name sample
  build/host/bin/make_fixtures build/host/bench-fixtures bench
  raw_bench_files=("$fixtures/bayer-6000x4000.dng" "$fixtures/lossless-6000x4000.dng"
                   build/host/bench-fixtures/sliced-6000x4000.tif)
  for name in small-grbg deflate-float lossy-jpeg quarter-turned; do raw_bench_files+=("$fixtures/$name.dng"); done
  for sample in ../shared/raw-samples/*; do
    case "$sample" in *.md|*stripped*|*'*') ;; *) raw_bench_files+=("$sample") ;; esac
  done
}
