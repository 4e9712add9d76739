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
# plain_libraw_bench (decode's pipeline on plain upstream LibRaw) built beside decode_bench,
# against bench/build-plain-libraw.sh's library; rebuilt when its sources or that library
# are newer. Prints its path.
plain_bench_program() {
  local plain program=build/host/bin/plain_libraw_bench
  plain=$(bench/build-plain-libraw.sh | tail -n 1)
  if [ ! -x "$program" ] || [ -n "$(find bench/plain_libraw_bench.cpp bench/bench_clock.h bench/libraw_pipeline.h rawdecode/preview_size.cpp \
       rawdecode/develop_parameters.h "$plain/lib/libraw_r.a" -newer "$program" 2>/dev/null)" ]; then
    g++ -O2 -std=c++20 -I"$plain/include" -Irawdecode -Ibench -o "$program" bench/plain_libraw_bench.cpp \
      rawdecode/preview_size.cpp "$plain/lib/libraw_r.a" "$plain/lib/libjpeg.a" "$plain/lib/libz.a" -lpthread -lm
  fi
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
