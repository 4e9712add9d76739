#!/usr/bin/env bash
# Benchmarks, each against a reference measured in the same run:
#   - the RawDecoder calls of the Linux build (bench/raw_bench.sh): decode against LibRaw's
#     own pipeline with the same parameters, embeddedJpeg and whiteBalance against LibRaw's
#     thumbnail and parse, in peak memory, instructions and wall time, on the generated
#     fixtures (among them the 24-megapixel uncompressed and lossless-JPEG DNGs) and the real
#     camera samples when present; and decode's scaling from 1 to 8 threads;
#   - the table-driven lossless-JPEG rows against LibRaw's own (bench/ljpeg_bench.sh): unpack
#     and decode of the 24-megapixel lossless-JPEG DNG and of a CR2-like sliced scan, the
#     other files, and decode's instructions stage by stage before and after; with unpack
#     of the DLL's LibRaw under Wine beside the host's;
#   - the camera makers' formats at 24 megapixels, Canon's CR3, Nikon's NEF and Sony's two
#     ARWs (bench/maker_raw_bench.sh): the round trip, unpack and decode against plain
#     upstream LibRaw built its own way, and the instructions stage by stage;
#   - WindowsNative.wicDecode of the Windows build under Wine, on 24-megapixel PNG and JPEG
#     files at limit 1000, against WIC's own full-size decode to 32bppBGRA;
#   - WindowsNative.videoFrame under Wine at limit 400, on a 1920 x 1080 uncompressed video,
#     against Wine's source reader's own first-frame read to RGB32 (alternating rounds);
#   - Wpd.download and a Wpd.command read of 100 MB from the fake camera of the tests under
#     Wine, against a plain copy of the same bytes, and the road of a captured 24-megapixel
#     photo (event to developed preview) against RawDecoder.decode alone;
#   - the check of a Wpd session handle under Wine: hasEvents on a forged and on a live
#     handle and nextEvent without a wait, against an export that does next to nothing
#     (medians of interleaved rounds).
# The RAW figures: peak memory one process per figure, wall times as medians of REPEATS
# alternating rounds. Prints Markdown tables.
#   scripts/bench.sh [REPEATS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
repeats="${1:-3}"

scripts/build.sh host windows >/dev/null
bench/raw_bench.sh "$repeats"

echo
echo "Lossless JPEG: the table-driven rows against LibRaw's own"
echo
bench/ljpeg_bench.sh "$repeats"
echo
echo "unpack of lossless-6000x4000.dng under Wine (the DLL's LibRaw) and on the host: table-driven ms, LibRaw's rows ms, ratio"
echo
echo "| build | table-driven ms | LibRaw's rows ms | ratio |"
echo "|---|---:|---:|---:|"
echo "| Windows, under Wine | $(WINEPREFIX="${WINEPREFIX:-$root/build/windows/wineprefix}" scripts/wine-run.sh \
  build/windows/bin/unpack_bench.exe "Z:$root/build/host/fixtures/lossless-6000x4000.dng" "$repeats" | sed 's/ / | /g') |"
echo "| Linux | $(build/host/bin/unpack_bench build/host/fixtures/lossless-6000x4000.dng "$repeats" | sed 's/ / | /g') |"

echo
echo "The camera makers' formats at 24 megapixels against plain upstream LibRaw"
echo
bench/maker_raw_bench.sh "$repeats"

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

echo
echo "The check of a session handle under Wine, against an export that does next to nothing"
echo
scripts/wine-run.sh build/windows/bin/handle_bench.exe $((repeats * 5))
