#include "pixel_fill.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <memory>

#include "srgb.h"

namespace tavimero {

namespace {

std::int32_t pixelWord(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return static_cast<std::int32_t>(0xFF000000u | r << 16 | g << 8 | b);
}

void fillStraight(const LinearImage& image, int outWidth, int outHeight, std::span<std::int32_t> out) {
    const SrgbTable& table = srgbEncoding().table();
    for (int y = 0; y < outHeight; ++y) {
        const std::uint16_t* src = image.samples + static_cast<std::size_t>(y) * image.width * 3;
        std::int32_t* dst = out.data() + static_cast<std::size_t>(y) * outWidth;
        if constexpr (std::endian::native == std::endian::little) {
            // The word's bytes in memory order are B, G, R and alpha: stored one by one, the
            // codes need no shifting and merging, the costliest part of this loop.
            auto* bytes = reinterpret_cast<std::uint8_t*>(dst);
#pragma GCC unroll 4
            for (int x = 0; x < outWidth; ++x, src += 3, bytes += 4) {
                bytes[0] = table[src[2]];
                bytes[1] = table[src[1]];
                bytes[2] = table[src[0]];
                bytes[3] = 0xFF;
            }
        } else {
            for (int x = 0; x < outWidth; ++x, src += 3) dst[x] = pixelWord(table[src[0]], table[src[1]], table[src[2]]);
        }
    }
}

// Adds `rows` image rows from `first` on, sample by sample, into `sums`: a column's sum of
// at most 65,535 samples of 16 bits stays below 2^32.
void sumColumns(const std::uint16_t* first, std::size_t rowSamples, int rows, std::uint32_t* sum, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) sum[i] = first[i];
    for (int row = 1; row < rows; ++row) {
        const std::uint16_t* src = first + row * rowSamples;
        for (std::size_t i = 0; i < count; ++i) sum[i] += src[i];
    }
}

// Each block's samples are summed in integers, column sums first: the sums are exact, so
// they equal the double-precision sums of the same samples in any order.
void fillBoxes(const LinearImage& image, int factor, int outWidth, int outHeight, std::span<std::int32_t> out) {
    const SrgbEncoding& encoding = srgbEncoding();
    const std::size_t rowSamples = static_cast<std::size_t>(image.width) * 3;
    // Every block spans `factor` columns, except the one block of a picture narrower than
    // the factor; the remainder of the division is not read.
    const int columns = std::min(factor, image.width);
    const std::size_t sumCount = static_cast<std::size_t>(outWidth) * columns * 3;
    const auto columnSums = std::make_unique_for_overwrite<std::uint32_t[]>(sumCount);
    for (int y = 0; y < outHeight; ++y) {
        const int top = y * factor;
        const int rows = std::min(factor, image.height - top);
        // 1 / (f × 65535 × f) for a whole block, formed left to right.
        const double scale = 1.0 / (rows * 65535.0 * columns);
        sumColumns(image.samples + top * rowSamples, rowSamples, rows, columnSums.get(), sumCount);
        const std::uint32_t* sum = columnSums.get();
        std::int32_t* dst = out.data() + static_cast<std::size_t>(y) * outWidth;
        for (int x = 0; x < outWidth; ++x) {
            // At most 65,535 columns of sums below 2^32: far inside a signed 64-bit sum, and
            // below 2^53, so exact as a double too.
            std::int64_t r = 0, g = 0, b = 0;
            for (int column = 0; column < columns; ++column, sum += 3) {
                r += sum[0];
                g += sum[1];
                b += sum[2];
            }
            dst[x] = pixelWord(encoding.encode(static_cast<double>(r) * scale),
                               encoding.encode(static_cast<double>(g) * scale),
                               encoding.encode(static_cast<double>(b) * scale));
        }
    }
}

}  // namespace

void fillPixels(const LinearImage& image, int factor, int outWidth, int outHeight, std::span<std::int32_t> out) {
    if (factor == 1)
        fillStraight(image, outWidth, outHeight, out);
    else
        fillBoxes(image, factor, outWidth, outHeight, out);
}

}  // namespace tavimero
