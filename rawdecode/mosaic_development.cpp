#include "mosaic_development.h"

#include <algorithm>
#include <climits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavimero {

namespace {

// The visible rows and columns that LibRaw copies: those that the raw rows hold.
int copiedRows(const MosaicDevelopment& mosaic) {
    return std::max(0, std::min(mosaic.height, mosaic.rawHeight - mosaic.topMargin));
}

int copiedColumns(const MosaicDevelopment& mosaic) {
    return std::max(0, std::min(mosaic.width, mosaic.rawWidth - mosaic.leftMargin));
}

const std::uint16_t* visibleRow(const MosaicDevelopment& mosaic, int row) {
    return mosaic.raw + static_cast<std::size_t>(row + mosaic.topMargin) * mosaic.rawPitch + mosaic.leftMargin;
}

std::uint16_t lessBlack(std::uint16_t value, std::uint16_t black) {
    return value > black ? static_cast<std::uint16_t>(value - black) : 0;
}

// LibRaw's conversions of a scaled and of a colour-converted sample to 16 bits.
int intOfScaled(float value) {
    return (value >= -2147483648.f && value < 2147483648.f) ? static_cast<int>(value) : INT_MIN;
}

std::uint16_t clipped(int value) { return static_cast<std::uint16_t>(std::clamp(value, 0, 65535)); }

std::uint16_t clipFloat(float value) {
    return static_cast<std::uint16_t>(!(value > 0.f) ? 0 : value >= 65535.f ? 65535 : static_cast<int>(value));
}

// The largest sample of the even and of the odd columns of a row.
void evenAndOddMaximum(const std::uint16_t* row, int columns, std::uint16_t& even, std::uint16_t& odd) {
    int column = 0;
#if defined(__SSE2__)
    // Signed 16-bit maxima of the samples with their top bit flipped order them as unsigned.
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    __m128i most = _mm_set1_epi16(static_cast<short>(0x8000));
    for (; column + 8 <= columns; column += 8)
        most = _mm_max_epi16(most, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + column)), flip));
    alignas(16) std::uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_xor_si128(most, flip));
    for (int lane = 0; lane < 8; lane += 2) {
        even = std::max(even, lanes[lane]);
        odd = std::max(odd, lanes[lane + 1]);
    }
#endif
    for (; column + 1 < columns; column += 2) {
        even = std::max(even, row[column]);
        odd = std::max(odd, row[column + 1]);
    }
    if (column < columns) even = std::max(even, row[column]);
}

}  // namespace

std::uint16_t mosaicMaximum(const MosaicDevelopment& mosaic) {
    // Less the black, a cell's order among the cells of its channel stays: the largest of
    // each channel gives the maximum.
    std::array<std::uint16_t, 4> largest{};
    const int rows = copiedRows(mosaic), columns = copiedColumns(mosaic);
    for (int row = 0; row < rows; ++row) {
        std::uint16_t even = 0, odd = 0;
        evenAndOddMaximum(visibleRow(mosaic, row), columns, even, odd);
        const auto& channels = mosaic.channel[row & 7];
        largest[channels[0]] = std::max(largest[channels[0]], even);
        if (columns > 1) largest[channels[1]] = std::max(largest[channels[1]], odd);
    }
    std::uint16_t maximum = 0;
    for (int c = 0; c < 4; ++c) maximum = std::max(maximum, lessBlack(largest[c], mosaic.black[c]));
    return maximum;
}

DevelopedRows::DevelopedRows(const MosaicDevelopment& mosaic)
    : mosaic_(mosaic), cells_(static_cast<std::size_t>(mosaic.developedWidth()) * 4) {}

const std::uint16_t* DevelopedRows::rows(int first, int count) {
    const std::size_t rowSamples = static_cast<std::size_t>(mosaic_.developedWidth()) * 3;
    band_.resize(rowSamples * count);
    for (int row = 0; row < count; ++row) developRow(first + row, band_.data() + row * rowSamples);
    return band_.data();
}

namespace {

// The copy of one cell row into its blocks' pixels, `cells` four channels a pixel: each
// cell into its channel, a later cell of the same channel taking an earlier one's place.
void copyCells(const MosaicDevelopment& mosaic, int cellRow, int firstPixel, int columns, std::uint16_t* cells) {
    const std::uint16_t* src = visibleRow(mosaic, cellRow);
    const unsigned even = mosaic.channel[cellRow & 7][0], odd = mosaic.channel[cellRow & 7][1];
    const std::uint16_t evenBlack = mosaic.black[even], oddBlack = mosaic.black[odd];
    std::uint16_t* cell = cells + 4 * static_cast<std::size_t>(firstPixel);
    int column = 2 * firstPixel;
    for (; column + 1 < columns; column += 2, cell += 4) {
        cell[even] = lessBlack(src[column], evenBlack);
        cell[odd] = lessBlack(src[column + 1], oddBlack);
    }
    if (column < columns) cell[even] = lessBlack(src[column], evenBlack);
}

// scale_colors, the mix of the greens and convert_to_rgb on one pixel's four channels.
void developPixel(const MosaicDevelopment& mosaic, const std::uint16_t* cell, std::uint16_t* out) {
    const auto& scale = mosaic.scale;
    const auto& m = mosaic.cameraToOutput;
    std::uint16_t pixel[4];
    for (int c = 0; c < 4; ++c) pixel[c] = clipped(intOfScaled(static_cast<int>(cell[c]) * scale[c]));
    pixel[1] = static_cast<std::uint16_t>((pixel[1] + pixel[3]) >> 1);
    if (mosaic.convertColours) {
        float colour[3];
        for (int i = 0; i < 3; ++i) colour[i] = m[i][0] * pixel[0] + m[i][1] * pixel[1] + m[i][2] * pixel[2];
        for (int i = 0; i < 3; ++i) out[i] = clipFloat(colour[i]);
    } else {
        for (int i = 0; i < 3; ++i) out[i] = pixel[i];
    }
}

#if defined(__SSE2__)
// A block's two cell rows when they hold the four channels once each, the usual Bayer
// pattern: four pixels at a time, each pixel's cells as four lanes in the mosaic's order
// (top left, top right, bottom left, bottom right), so that no copy into channel order is
// made. Every lane takes LibRaw's own single-precision steps: the sample converted, times
// its channel's scale, truncated (out of range or not a number: INT_MIN, as LibRaw's
// conversion gives and cvttps2dq does), clipped to 16 bits; the matrix row by row as
// (m0 × r + m1 × g) + m2 × b, each lane one row. Returns the pixels made.
int developWholeBlocks(const MosaicDevelopment& mosaic, int row, int columns, std::uint16_t* out) {
    const int top = 2 * row;
    std::array<unsigned, 4> lanes{mosaic.channel[top & 7][0], mosaic.channel[top & 7][1],
                                  mosaic.channel[(top + 1) & 7][0], mosaic.channel[(top + 1) & 7][1]};
    int laneOf[4] = {-1, -1, -1, -1};
    for (int lane = 0; lane < 4; ++lane) laneOf[lanes[lane]] = lane;
    for (const int lane : laneOf)
        if (lane < 0) return 0;
    const std::uint16_t* upper = visibleRow(mosaic, top);
    const std::uint16_t* lower = visibleRow(mosaic, top + 1);
    const auto black = [&](int first, int second) {
        return _mm_set_epi16(static_cast<short>(mosaic.black[lanes[second]]), static_cast<short>(mosaic.black[lanes[first]]),
                             static_cast<short>(mosaic.black[lanes[second]]), static_cast<short>(mosaic.black[lanes[first]]),
                             static_cast<short>(mosaic.black[lanes[second]]), static_cast<short>(mosaic.black[lanes[first]]),
                             static_cast<short>(mosaic.black[lanes[second]]), static_cast<short>(mosaic.black[lanes[first]]));
    };
    const __m128i upperBlack = black(0, 1), lowerBlack = black(2, 3);
    const __m128 scale = _mm_set_ps(mosaic.scale[lanes[3]], mosaic.scale[lanes[2]], mosaic.scale[lanes[1]],
                                    mosaic.scale[lanes[0]]);
    const auto& m = mosaic.cameraToOutput;
    const __m128 red = _mm_set_ps(0.f, m[2][0], m[1][0], m[0][0]);
    const __m128 green = _mm_set_ps(0.f, m[2][1], m[1][1], m[0][1]);
    const __m128 blue = _mm_set_ps(0.f, m[2][2], m[1][2], m[0][2]);
    const __m128i zero = _mm_setzero_si128(), most = _mm_set1_epi32(65535);
    const __m128 mostFloat = _mm_set1_ps(65535.f);
    const bool convert = mosaic.convertColours;

    const int blocks = columns / 2 / 4 * 4;
    alignas(16) std::int32_t scaled[4][4];
    alignas(16) std::int32_t converted[4];
    for (int x = 0; x < blocks; x += 4) {
        // max(sample - black, 0), which is LibRaw's copy with the black subtracted.
        const __m128i a = _mm_subs_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + 2 * x)), upperBlack);
        const __m128i b = _mm_subs_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + 2 * x)), lowerBlack);
        const __m128i pairs[2] = {_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b)};
        for (int half = 0; half < 2; ++half) {
            const __m128i cells[2] = {_mm_unpacklo_epi16(pairs[half], zero), _mm_unpackhi_epi16(pairs[half], zero)};
            for (int k = 0; k < 2; ++k) {
                __m128i value = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(cells[k]), scale));
                value = _mm_andnot_si128(_mm_srai_epi32(value, 31), value);  // below 0 (and INT_MIN): 0
                const __m128i over = _mm_cmpgt_epi32(value, most);
                value = _mm_or_si128(_mm_and_si128(over, most), _mm_andnot_si128(over, value));
                _mm_store_si128(reinterpret_cast<__m128i*>(scaled[2 * half + k]), value);
            }
        }
        for (int p = 0; p < 4; ++p, out += 3) {
            const std::int32_t* v = scaled[p];
            const int r = v[laneOf[0]], g = (v[laneOf[1]] + v[laneOf[3]]) >> 1, bl = v[laneOf[2]];
            if (!convert) {
                out[0] = static_cast<std::uint16_t>(r);
                out[1] = static_cast<std::uint16_t>(g);
                out[2] = static_cast<std::uint16_t>(bl);
                continue;
            }
            const __m128 colour =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(red, _mm_set1_ps(static_cast<float>(r))),
                                      _mm_mul_ps(green, _mm_set1_ps(static_cast<float>(g)))),
                           _mm_mul_ps(blue, _mm_set1_ps(static_cast<float>(bl))));
            // clip_float: not above 0 (or not a number) gives 0, from 65535 on 65535.
            const __m128i positive = _mm_castps_si128(_mm_cmpgt_ps(colour, _mm_setzero_ps()));
            const __m128i value = _mm_and_si128(positive, _mm_cvttps_epi32(_mm_min_ps(colour, mostFloat)));
            _mm_store_si128(reinterpret_cast<__m128i*>(converted), value);
            out[0] = static_cast<std::uint16_t>(converted[0]);
            out[1] = static_cast<std::uint16_t>(converted[1]);
            out[2] = static_cast<std::uint16_t>(converted[2]);
        }
    }
    return blocks;
}
#endif

}  // namespace

void DevelopedRows::developRow(int row, std::uint16_t* out) {
    const int width = mosaic_.developedWidth();
    const int copied = copiedRows(mosaic_), columns = copiedColumns(mosaic_);
    int done = 0;
#if defined(__SSE2__)
    if (2 * row + 1 < copied) done = developWholeBlocks(mosaic_, row, columns, out);
#endif
    // The rest as LibRaw copies it: the cells into their channels, a channel that no cell
    // fills staying 0, then each pixel developed.
    std::fill(cells_.begin() + 4 * static_cast<std::ptrdiff_t>(done), cells_.end(), std::uint16_t{0});
    for (int cellRow = 2 * row; cellRow < std::min(2 * row + 2, copied); ++cellRow)
        copyCells(mosaic_, cellRow, done, columns, cells_.data());
    const std::uint16_t* cell = cells_.data() + 4 * static_cast<std::size_t>(done);
    for (int x = done; x < width; ++x, cell += 4) developPixel(mosaic_, cell, out + 3 * x);
}

}  // namespace tavimero
