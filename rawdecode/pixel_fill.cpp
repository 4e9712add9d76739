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

// One axis of the stored image (its rows or its columns) against the picture's blocks:
// block k covers `extent` stored positions from first(k), counted from the far end when
// the picture runs the other way along it.
struct BlockAxis {
    int length;  // stored positions along the axis
    int factor;
    int extent;  // positions in a block: the factor, or the whole axis when it is shorter
    bool mirrored;
    // Where block k's pixel lies in the output, for each block along this axis.
    std::ptrdiff_t outStep;

    BlockAxis(int length, int factor, bool mirrored, std::ptrdiff_t outStep)
        : length(length), factor(factor), extent(std::min(factor, length)), mirrored(mirrored), outStep(outStep) {}

    int first(int block) const { return mirrored ? length - (block * factor + extent) : block * factor; }
    // The stored positions that `blocks` blocks cover together, from the lowest one.
    int spanStart(int blocks) const { return std::min(first(0), first(blocks - 1)); }
    int span(int blocks) const { return (blocks - 1) * factor + extent; }
};

struct StoredAxes {
    BlockAxis rows, columns;
    int rowBlocks, columnBlocks;
};

// The picture's rows and columns of blocks along the stored image's rows and columns.
StoredAxes storedAxes(const LinearImage& image, int factor, int outWidth, int outHeight) {
    const bool turned = (image.flip & 4) != 0;
    return {BlockAxis(image.height, factor, (image.flip & 2) != 0, turned ? 1 : outWidth),
            BlockAxis(image.width, factor, (image.flip & 1) != 0, turned ? outWidth : 1),
            turned ? outWidth : outHeight, turned ? outHeight : outWidth};
}

void fillStraight(const LinearImage& image, int outWidth, int outHeight, std::span<std::int32_t> out) {
    const SrgbTable& table = srgbEncoding().table();
    const StoredAxes axes = storedAxes(image, 1, outWidth, outHeight);
    const bool bytewise = std::endian::native == std::endian::little && image.flip == 0;
    for (int block = 0; block < axes.rowBlocks; ++block) {
        const std::uint16_t* src = image.storedRows(axes.rows.first(block), 1);
        if (bytewise) {
            // The word's bytes in memory order are B, G, R and alpha: stored one by one, the
            // codes need no shifting and merging, the costliest part of this loop.
            // All three samples are read before the pixel is stored: the pixels may be
            // written over the samples themselves.
            auto* bytes = reinterpret_cast<std::uint8_t*>(out.data() + block * axes.rows.outStep);
#pragma GCC unroll 4
            for (int x = 0; x < axes.columnBlocks; ++x, src += image.pixelStride, bytes += 4) {
                const std::uint8_t r = table[src[0]], g = table[src[1]], b = table[src[2]];
                bytes[0] = b;
                bytes[1] = g;
                bytes[2] = r;
                bytes[3] = 0xFF;
            }
        } else {
            // Stored pixel x of the row is the picture's block x counted from the axis's
            // far end when it is mirrored.
            const std::ptrdiff_t step = axes.columns.mirrored ? -axes.columns.outStep : axes.columns.outStep;
            std::int32_t* dst = out.data() + block * axes.rows.outStep +
                                (axes.columns.mirrored ? (axes.columnBlocks - 1) * axes.columns.outStep : 0);
            for (int x = 0; x < axes.columnBlocks; ++x, src += image.pixelStride, dst += step)
                *dst = pixelWord(table[src[0]], table[src[1]], table[src[2]]);
        }
    }
}

// Sums `rows` image rows from `first` on, sample by sample, into `sum`, or adds them to it:
// a column's sum of at most 65,535 samples of 16 bits stays below 2^32. Sixteen columns at
// a time are summed over all the rows in registers, then stored once.
void sumColumns(const std::uint16_t* first, std::size_t rowSamples, int rows, bool add, std::uint32_t* sum,
                std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        __m128i a = zero, b = zero, c = zero, d = zero;
        if (add) {
            a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i));
            b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i + 4));
            c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i + 8));
            d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i + 12));
        }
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
        std::uint32_t total = add ? sum[i] : 0;
        for (int row = 0; row < rows; ++row) total += first[row * rowSamples + i];
        sum[i] = total;
    }
}

constexpr int bandRows = 16;

struct BlockSum {
    std::int64_t r, g, b;
};

// The sums of `columns` neighbouring pixels' column sums per channel. Inlined where the
// count is a constant, so that the loop unrolls for the common small factors.
[[gnu::always_inline]] inline BlockSum sumBlock(const std::uint32_t* sum, int columns, int pixelStride) {
    BlockSum block{0, 0, 0};
    for (int column = 0; column < columns; ++column, sum += pixelStride) {
        block.r += sum[0];
        block.g += sum[1];
        block.b += sum[2];
    }
    return block;
}

// One band of blocks along a stored row; Columns is the block's width when it is a
// constant, 0 when not. `sums` holds the column sums from the stored column `sumsStart` on.
template <int Columns>
void encodeBlockBand(const SrgbEncoding& encoding, const std::uint32_t* sums, int sumsStart, const BlockAxis& columns,
                     int blocks, int pixelStride, double scale, std::int32_t* dst) {
    for (int block = 0; block < blocks; ++block) {
        const std::uint32_t* sum = sums + static_cast<std::size_t>(columns.first(block) - sumsStart) * pixelStride;
        const BlockSum total = sumBlock(sum, Columns > 0 ? Columns : columns.extent, pixelStride);
        dst[block * columns.outStep] = pixelWord(encoding.encode(static_cast<double>(total.r) * scale),
                                                 encoding.encode(static_cast<double>(total.g) * scale),
                                                 encoding.encode(static_cast<double>(total.b) * scale));
    }
}

// Each block's samples are summed in integers, column sums first: the sums are exact, so
// they equal the double-precision sums of the same samples in any order, and the stored
// image can be read in its own order whatever the picture's.
void fillBoxes(const LinearImage& image, int factor, int outWidth, int outHeight, std::span<std::int32_t> out) {
    const SrgbEncoding& encoding = srgbEncoding();
    const StoredAxes axes = storedAxes(image, factor, outWidth, outHeight);
    const std::size_t rowSamples = static_cast<std::size_t>(image.width) * image.pixelStride;
    const int sumsStart = axes.columns.spanStart(axes.columnBlocks);
    const std::size_t sumCount = static_cast<std::size_t>(axes.columns.span(axes.columnBlocks)) * image.pixelStride;
    const auto columnSums = std::make_unique_for_overwrite<std::uint32_t[]>(sumCount);
    // 1 / (f × 65535 × f) for a whole block, formed left to right from the picture's rows
    // and columns of a block.
    const bool turned = (image.flip & 4) != 0;
    const int blockRows = turned ? axes.columns.extent : axes.rows.extent;
    const int blockColumns = turned ? axes.rows.extent : axes.columns.extent;
    const double scale = 1.0 / (blockRows * 65535.0 * blockColumns);
    for (int block = 0; block < axes.rowBlocks; ++block) {
        // A tall block is read in bands, so that rows made on demand are never many at once.
        for (int done = 0; done < axes.rows.extent; done += bandRows) {
            const int rows = std::min(bandRows, axes.rows.extent - done);
            const std::uint16_t* band = image.storedRows(axes.rows.first(block) + done, rows);
            sumColumns(band + static_cast<std::size_t>(sumsStart) * image.pixelStride, rowSamples, rows, done > 0,
                       columnSums.get(), sumCount);
        }
        // At most 65,535 columns of sums below 2^32: far inside a signed 64-bit sum, and
        // below 2^53, so exact as a double too.
        const std::uint32_t* sums = columnSums.get();
        std::int32_t* dst = out.data() + block * axes.rows.outStep;
        switch (axes.columns.extent) {
            case 2: encodeBlockBand<2>(encoding, sums, sumsStart, axes.columns, axes.columnBlocks, image.pixelStride, scale, dst); break;
            case 3: encodeBlockBand<3>(encoding, sums, sumsStart, axes.columns, axes.columnBlocks, image.pixelStride, scale, dst); break;
            case 4: encodeBlockBand<4>(encoding, sums, sumsStart, axes.columns, axes.columnBlocks, image.pixelStride, scale, dst); break;
            default: encodeBlockBand<0>(encoding, sums, sumsStart, axes.columns, axes.columnBlocks, image.pixelStride, scale, dst); break;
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
