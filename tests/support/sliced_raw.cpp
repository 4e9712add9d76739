#include "sliced_raw.h"

#include <stdexcept>
#include <string>

#include "tiff_directory.h"
#include "tiff_tags.h"

namespace tavimero::fixture {

namespace {

constexpr std::uint16_t tagCanonSlices = 50752;

// The samples in the scan's order: slice after slice, each row by row.
std::vector<std::uint16_t> inSliceOrder(const std::vector<std::uint16_t>& samples, const SlicedRawOptions& o) {
    if (o.slices == 0) return samples;
    std::vector<std::uint16_t> out;
    out.reserve(samples.size());
    for (int s = 0; s <= o.slices; ++s) {
        const int left = s * o.sliceWidth;
        const int width = s < o.slices ? o.sliceWidth : o.width - o.slices * o.sliceWidth;
        for (int y = 0; y < o.height; ++y)
            for (int x = 0; x < width; ++x) out.push_back(samples[static_cast<std::size_t>(y) * o.width + left + x]);
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> slicedRawTiff(const std::vector<std::uint16_t>& samples, const SlicedRawOptions& o) {
    if (o.slices < 0 || (o.slices > 0 && (o.sliceWidth < 1 || o.slices * o.sliceWidth >= o.width)) ||
        samples.size() != static_cast<std::size_t>(o.width) * o.height)
        throw std::invalid_argument("sliced raw size");
    const std::vector<std::uint8_t> scan = losslessJpeg(inSliceOrder(samples, o), o.width, o.height, o.bits, o.layout);

    // The header, the directory, then the scan. No BitsPerSample: LibRaw then reads the
    // sizes from the scan's frame, as it does for a CR2's raw directory.
    TiffDirectory ifd;
    const std::string make = "Canon", model = "Canon EOS Sliced";
    ifd.longs(tagNewSubfileType, {0});
    ifd.longs(tagImageWidth, {static_cast<std::uint32_t>(o.width)});
    ifd.longs(tagImageLength, {static_cast<std::uint32_t>(o.height)});
    ifd.shorts(tagCompression, {6});
    ifd.ascii(tagMake, make);
    ifd.ascii(tagModel, model);
    ifd.longs(tagStripOffsets, {0});
    ifd.shorts(tagSamplesPerPixel, {1});
    ifd.longs(tagRowsPerStrip, {static_cast<std::uint32_t>(o.height)});
    ifd.longs(tagStripByteCounts, {static_cast<std::uint32_t>(scan.size())});
    if (o.slices > 0)
        ifd.shorts(tagCanonSlices, {static_cast<std::uint16_t>(o.slices), static_cast<std::uint16_t>(o.sliceWidth),
                                    static_cast<std::uint16_t>(o.width - o.slices * o.sliceWidth)});
    const std::uint32_t scanOffset = static_cast<std::uint32_t>(8 + ifd.size());
    ifd.longs(tagStripOffsets, {scanOffset});
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0};
    appendU32(out, 8);
    ifd.appendTo(out, 0);
    out.insert(out.end(), scan.begin(), scan.end());
    return out;
}

}  // namespace tavimero::fixture
