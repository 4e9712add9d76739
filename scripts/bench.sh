#!/usr/bin/env bash
# Benchmarks, each against a reference measured in the same run:
#   - the RawDecoder calls of the Linux build, on the generated 24-megapixel file and the
#     real camera samples when present: decode against LibRaw's own pipeline with the same
#     parameters at limits 0, 1000 and 2000; embeddedJpeg and whiteBalance against decode
#     at limit 1000 on the same file;
#   - WindowsNative.wicDecode of the Windows build under Wine, on 24-megapixel PNG and JPEG
#     files at limit 1000, against WIC's own full-size decode to 32bppBGRA;
#   - WindowsNative.videoFrame under Wine at limit 400, on a 1920 x 1080 uncompressed video,
#     against Wine's source reader's own first-frame read to RGB32 (alternating rounds);
#   - Wpd.download and a Wpd.command read of 100 MB from the fake camera of the tests under
#     Wine, against a plain copy of the same bytes, and the road of a captured 24-megapixel
#     photo (event to developed preview) against RawDecoder.decode alone.
# Each measurement runs in a process of its own (the fastest of REPEATS rounds, and the
# peak resident memory of that process). Prints Markdown tables.
#   scripts/bench.sh [REPEATS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
repeats="${1:-3}"

scripts/build.sh host windows >/dev/null
bench=build/host/bin/decode_bench

files=(build/host/fixtures/bayer-6000x4000.dng)
for sample in ../shared/raw-samples/*; do
  case "$sample" in *.md|*stripped*|*'*') ;; *) files+=("$sample") ;; esac
done

measure() { "$bench" "$@"; }
ratio_row() {  # name limit ours_ms ref_ms ours_kib ref_kib
  awk -v f="$1" -v l="$2" -v o="$3" -v r="$4" -v ok="$5" -v rk="$6" \
    'BEGIN { printf "| %s | %d | %.1f | %.1f | %.3f | %.0f | %.0f |\n", f, l, o, r, o / r, ok / 1024, rk / 1024 }'
}

echo "decode against LibRaw's own pipeline (ratio = decode / LibRaw)"
echo
echo "| file | limit | decode ms | LibRaw ms | ratio | decode peak MiB | LibRaw peak MiB |"
echo "|---|---:|---:|---:|---:|---:|---:|"
declare -A decode_1000
for file in "${files[@]}"; do
  for limit in 0 1000 2000; do
    read -r ref_ms ref_kib < <(measure libraw "$file" "$limit" "$repeats")
    read -r our_ms our_kib < <(measure decode "$file" "$limit" "$repeats")
    [ "$limit" = 1000 ] && decode_1000[$file]="$our_ms $our_kib"
    ratio_row "$(basename "$file")" "$limit" "$our_ms" "$ref_ms" "$our_kib" "$ref_kib"
  done
done

echo
echo "embeddedJpeg and whiteBalance against decode at limit 1000 (ratio = call / decode)"
echo
echo "| file | call | call ms | decode ms | ratio | call peak MiB | decode peak MiB |"
echo "|---|---|---:|---:|---:|---:|---:|"
for file in "${files[@]}"; do
  read -r dec_ms dec_kib <<< "${decode_1000[$file]}"
  for mode in jpeg colour; do
    if read -r ms kib < <(measure "$mode" "$file" 0 "$repeats" 2>/dev/null); then
      name=$([ "$mode" = jpeg ] && echo embeddedJpeg || echo whiteBalance)
      awk -v f="$(basename "$file")" -v c="$name" -v o="$ms" -v r="$dec_ms" -v ok="$kib" -v rk="$dec_kib" \
        'BEGIN { printf "| %s | %s | %.2f | %.1f | %.4f | %.0f | %.0f |\n", f, c, o, r, o / r, ok / 1024, rk / 1024 }'
    fi
  done
done

# Wall-clock times on a shared machine wander by several per cent; instruction counts do
# not. callgrind counts only inside the measured call (LibRaw's pipeline or the export).
if command -v valgrind >/dev/null; then
  instructions() {  # mode file limit
    local pattern='*RawDecoder_decode*'
    case "$1" in libraw) pattern='*libRawPipeline*' ;; jpeg) pattern='*RawDecoder_embeddedJpeg*' ;;
                 colour) pattern='*RawDecoder_whiteBalance*' ;; esac
    valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect="$pattern" \
      "$bench" "$1" "$2" "$3" 1 2>&1 >/dev/null | sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
  }
  fixture=build/host/fixtures/bayer-6000x4000.dng
  echo
  echo "instructions on $(basename "$fixture"), counted by callgrind (ratio = call / reference)"
  echo
  echo "| call | limit | call instructions | reference | reference instructions | ratio |"
  echo "|---|---:|---:|---|---:|---:|"
  declare -A counted
  for limit in 0 1000 2000; do
    counted[libraw$limit]=$(instructions libraw "$fixture" "$limit")
    counted[decode$limit]=$(instructions decode "$fixture" "$limit")
    awk -v l="$limit" -v o="${counted[decode$limit]}" -v r="${counted[libraw$limit]}" \
      'BEGIN { printf "| decode | %d | %.0f | LibRaw pipeline | %.0f | %.3f |\n", l, o, r, o / r }'
  done
  for mode in jpeg colour; do
    n=$(instructions "$mode" "$fixture" 0)
    name=$([ "$mode" = jpeg ] && echo embeddedJpeg || echo whiteBalance)
    awk -v c="$name" -v o="$n" -v r="${counted[decode1000]}" \
      'BEGIN { printf "| %s | - | %.0f | decode at 1000 | %.0f | %.4f |\n", c, o, r, o / r }'
  done
fi

echo
echo "What the pixel budget lets a file cost, per byte: bombs at its edge against real camera files"
echo
real_files=()
for sample in ../shared/raw-samples/*; do
  case "$sample" in *.md|*stripped*|*'*') ;; *) real_files+=("$sample") ;; esac
done
build/host/bin/budget_bench "$repeats" "${real_files[@]}"

echo
echo "wicDecode against WIC's own full-size decode (under Wine)"
echo
export WINEPREFIX="$root/build/windows/wineprefix"
scripts/wine-prefix.sh start
trap 'scripts/wine-prefix.sh stop' EXIT
scripts/wine-run.sh build/windows/bin/wic_bench.exe "$repeats"

echo
echo "videoFrame against the source reader's own first-frame read to RGB32 (under Wine)"
echo
# Uncompressed 32-bit BGRA: the one kind that Wine 8's reader converts to RGB32.
video=build/windows/bench-videos/full-hd-bgra.avi
if [ ! -f "$video" ]; then
  mkdir -p "$(dirname "$video")"
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=4:duration=2 \
    -c:v rawvideo -pix_fmt bgra "$video"
fi
scripts/wine-run.sh build/windows/bin/video_bench.exe "Z:$root/$video" $((repeats * 5))

echo
echo "Tethering transfers under Wine, from the fake camera of the tests"
echo
scripts/wine-run.sh regsvr32 /s "Z:$root/build/windows/bin/fake_wpd.dll"
scripts/wine-run.sh build/windows/bin/transfer_bench.exe "$repeats"
