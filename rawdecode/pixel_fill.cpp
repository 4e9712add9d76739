#include "pixel_fill.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
            // All three samples are read before the pixel is stored: the pixels may be
            // written over the samples themselves.
            auto* bytes = reinterpret_cast<std::uint8_t*>(dst);
#pragma GCC unroll 4
            for (int x = 0; x < outWidth; ++x, src += 3, bytes += 4) {
                const std::uint8_t r = table[src[0]], g = table[src[1]], b = table[src[2]];
                bytes[0] = b;
                bytes[1] = g;
                bytes[2] = r;
                bytes[3] = 0xFF;
            }
        } else {
            for (int x = 0; x < outWidth; ++x, src += 3) dst[x] = pixelWord(table[src[0]], table[src[1]], table[src[2]]);
        }
    }
}

// Sums `rows` image rows from `first` on, sample by sample, into `sum`: a column's sum of
// at most 65,535 samples of 16 bits stays below 2^32. Sixteen columns at a time are summed
// over all the rows in registers, then stored once.
void sumColumns(const std::uint16_t* first, std::size_t rowSamples, int rows, std::uint32_t* sum, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        __m128i a = zero, b = zero, c = zero, d = zero;
        const std::uint16_t* src = first + i;
        for (int row = 0; row < rows; ++row, src += rowSamples) {
            const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8));
            a = _mm_add_epi32(a, _mm_unpacklo_epi16(left, zero));
            b = _mm_add_epi32(b, _mm_unpackhi_epi16(left, zero));
            c = _mm_add_epi32(c, _mm_unpacklo_epi16(right, zero));
            d = _mm_add_epi32(d, _mm_unpackhi_epi16(right, zero));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + i), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + i + 4), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + i + 8), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + i + 12), d);
    }
#endif
    for (; i < count; ++i) {
        std::uint32_t total = 0;
        for (int row = 0; row < rows; ++row) total += first[row * rowSamples + i];
        sum[i] = total;
    }
}

struct BlockSum {
    std::int64_t r, g, b;
};

// The sums of `columns` neighbouring column sums per channel. Inlined where the count is
// a constant, so that the loop unrolls for the common small factors.
[[gnu::always_inline]] inline BlockSum sumBlock(const std::uint32_t* sum, int columns) {
    BlockSum block{0, 0, 0};
    for (int column = 0; column < columns; ++column, sum += 3) {
        block.r += sum[0];
        block.g += sum[1];
        block.b += sum[2];
    }
    return block;
}

// One row of blocks; Columns is the block's width when it is a constant, 0 when not.
template <int Columns>
void encodeBlockRow(const SrgbEncoding& encoding, const std::uint32_t* sum, int columns, double scale, int outWidth,
                    std::int32_t* dst) {
    for (int x = 0; x < outWidth; ++x, sum += 3 * static_cast<std::size_t>(columns)) {
        const BlockSum block = sumBlock(sum, Columns > 0 ? Columns : columns);
        dst[x] = pixelWord(encoding.encode(static_cast<double>(block.r) * scale),
                           encoding.encode(static_cast<double>(block.g) * scale),
                           encoding.encode(static_cast<double>(block.b) * scale));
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
        // At most 65,535 columns of sums below 2^32: far inside a signed 64-bit sum, and
        // below 2^53, so exact as a double too.
        const std::uint32_t* sum = columnSums.get();
        std::int32_t* dst = out.data() + static_cast<std::size_t>(y) * outWidth;
        switch (columns) {
            case 2: encodeBlockRow<2>(encoding, sum, columns, scale, outWidth, dst); break;
            case 3: encodeBlockRow<3>(encoding, sum, columns, scale, outWidth, dst); break;
            case 4: encodeBlockRow<4>(encoding, sum, columns, scale, outWidth, dst); break;
            default: encodeBlockRow<0>(encoding, sum, columns, scale, outWidth, dst); break;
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
