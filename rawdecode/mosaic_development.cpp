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

void DevelopedRows::developRow(int row, std::uint16_t* out) {
    const int width = mosaic_.developedWidth();
    // The copy: each cell into its channel of its block's pixel, in the mosaic's order, a
    // later cell of the same channel taking the place of an earlier one; a channel that
    // no cell fills stays 0.
    std::fill(cells_.begin(), cells_.end(), std::uint16_t{0});
    const int copied = copiedRows(mosaic_), columns = copiedColumns(mosaic_);
    for (int cellRow = 2 * row; cellRow < std::min(2 * row + 2, copied); ++cellRow) {
        const std::uint16_t* src = visibleRow(mosaic_, cellRow);
        const unsigned even = mosaic_.channel[cellRow & 7][0], odd = mosaic_.channel[cellRow & 7][1];
        const std::uint16_t evenBlack = mosaic_.black[even], oddBlack = mosaic_.black[odd];
        std::uint16_t* cell = cells_.data();
        int column = 0;
        for (; column + 1 < columns; column += 2, cell += 4) {
            cell[even] = lessBlack(src[column], evenBlack);
            cell[odd] = lessBlack(src[column + 1], oddBlack);
        }
        if (column < columns) cell[even] = lessBlack(src[column], evenBlack);
    }

    // scale_colors, the mix of the greens, convert_to_rgb.
    const auto& scale = mosaic_.scale;
    const auto& m = mosaic_.cameraToOutput;
    const std::uint16_t* cell = cells_.data();
    for (int x = 0; x < width; ++x, cell += 4, out += 3) {
        std::uint16_t pixel[4];
        for (int c = 0; c < 4; ++c) pixel[c] = clipped(intOfScaled(static_cast<int>(cell[c]) * scale[c]));
        pixel[1] = static_cast<std::uint16_t>((pixel[1] + pixel[3]) >> 1);
        if (mosaic_.convertColours) {
            float colour[3];
            for (int i = 0; i < 3; ++i) colour[i] = m[i][0] * pixel[0] + m[i][1] * pixel[1] + m[i][2] * pixel[2];
            for (int i = 0; i < 3; ++i) out[i] = clipFloat(colour[i]);
        } else {
            for (int i = 0; i < 3; ++i) out[i] = pixel[i];
        }
    }
}

}  // namespace tavimero
