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
// LibRaw's conversion of a scaled sample to 16 bits, four lanes: truncated (out of range or
// not a number: INT_MIN, as LibRaw's conversion gives and cvttps2dq does), then clipped.
__m128i clippedLanes(__m128 value) {
    const __m128i most = _mm_set1_epi32(65535);
    __m128i lanes = _mm_cvttps_epi32(value);
    lanes = _mm_andnot_si128(_mm_srai_epi32(lanes, 31), lanes);  // below 0, and INT_MIN: 0
    const __m128i over = _mm_cmpgt_epi32(lanes, most);
    return _mm_or_si128(_mm_and_si128(over, most), _mm_andnot_si128(over, lanes));
}

// clip_float, four lanes: not above 0 (or not a number) gives 0, from 65535 on 65535.
__m128i clipFloatLanes(__m128 value) {
    const __m128i positive = _mm_castps_si128(_mm_cmpgt_ps(value, _mm_setzero_ps()));
    return _mm_and_si128(positive, _mm_cvttps_epi32(_mm_min_ps(value, _mm_set1_ps(65535.f))));
}

// One output colour of four pixels, as convert_to_rgb_loop forms it: (m0 × r + m1 × g) + m2 × b.
__m128 outputLanes(const __m128 row[3], __m128 r, __m128 g, __m128 b) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(row[0], r), _mm_mul_ps(row[1], g)), _mm_mul_ps(row[2], b));
}

// A block's two cell rows when they hold the four channels once each, the usual Bayer
// pattern: four pixels at a time, straight from the cells, with no copy into channel order.
// Each pixel's cells are scaled as four lanes in the mosaic's order (top left, top right,
// bottom left, bottom right), then the four pixels are turned into one vector per cell
// place, and mixed and converted a channel of four pixels at a time. Every lane takes
// LibRaw's own single-precision steps in LibRaw's order. Returns the pixels made.
int developWholeBlocks(const MosaicDevelopment& mosaic, int row, int columns, std::uint16_t* out) {
    const int top = 2 * row;
    const std::array<unsigned, 4> lanes{mosaic.channel[top & 7][0], mosaic.channel[top & 7][1],
                                        mosaic.channel[(top + 1) & 7][0], mosaic.channel[(top + 1) & 7][1]};
    int laneOf[4] = {-1, -1, -1, -1};
    for (int lane = 0; lane < 4; ++lane) laneOf[lanes[lane]] = lane;
    for (const int lane : laneOf)
        if (lane < 0) return 0;
    const std::uint16_t* upper = visibleRow(mosaic, top);
    const std::uint16_t* lower = visibleRow(mosaic, top + 1);
    const auto blackOf = [&](int even, int odd) {
        const auto e = static_cast<short>(mosaic.black[lanes[even]]), o = static_cast<short>(mosaic.black[lanes[odd]]);
        return _mm_set_epi16(o, e, o, e, o, e, o, e);
    };
    const __m128i upperBlack = blackOf(0, 1), lowerBlack = blackOf(2, 3);
    const __m128 scale = _mm_set_ps(mosaic.scale[lanes[3]], mosaic.scale[lanes[2]], mosaic.scale[lanes[1]],
                                    mosaic.scale[lanes[0]]);
    const __m128i zero = _mm_setzero_si128();
    __m128 matrix[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) matrix[i][j] = _mm_set1_ps(mosaic.cameraToOutput[i][j]);

    const int blocks = columns / 2 / 4 * 4;
    for (int x = 0; x < blocks; x += 4, out += 12) {
        // max(sample - black, 0): LibRaw's copy with the black subtracted.
        const __m128i a = _mm_subs_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + 2 * x)), upperBlack);
        const __m128i b = _mm_subs_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + 2 * x)), lowerBlack);
        const __m128i firstTwo = _mm_unpacklo_epi32(a, b), lastTwo = _mm_unpackhi_epi32(a, b);
        const __m128i pixel0 = clippedLanes(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(firstTwo, zero)), scale));
        const __m128i pixel1 = clippedLanes(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(firstTwo, zero)), scale));
        const __m128i pixel2 = clippedLanes(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(lastTwo, zero)), scale));
        const __m128i pixel3 = clippedLanes(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(lastTwo, zero)), scale));
        // Lane k of the four pixels in each vector k.
        const __m128i t0 = _mm_unpacklo_epi32(pixel0, pixel1), t1 = _mm_unpacklo_epi32(pixel2, pixel3);
        const __m128i t2 = _mm_unpackhi_epi32(pixel0, pixel1), t3 = _mm_unpackhi_epi32(pixel2, pixel3);
        const __m128i place[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1), _mm_unpacklo_epi64(t2, t3),
                                  _mm_unpackhi_epi64(t2, t3)};
        const __m128i red = place[laneOf[0]], blue = place[laneOf[2]];
        const __m128i green = _mm_srai_epi32(_mm_add_epi32(place[laneOf[1]], place[laneOf[3]]), 1);
        alignas(16) std::int32_t colour[3][4];
        if (mosaic.convertColours) {
            const __m128 r = _mm_cvtepi32_ps(red), g = _mm_cvtepi32_ps(green), bl = _mm_cvtepi32_ps(blue);
            for (int i = 0; i < 3; ++i)
                _mm_store_si128(reinterpret_cast<__m128i*>(colour[i]), clipFloatLanes(outputLanes(matrix[i], r, g, bl)));
        } else {
            _mm_store_si128(reinterpret_cast<__m128i*>(colour[0]), red);
            _mm_store_si128(reinterpret_cast<__m128i*>(colour[1]), green);
            _mm_store_si128(reinterpret_cast<__m128i*>(colour[2]), blue);
        }
        for (int p = 0; p < 4; ++p)
            for (int i = 0; i < 3; ++i) out[3 * p + i] = static_cast<std::uint16_t>(colour[i][p]);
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
