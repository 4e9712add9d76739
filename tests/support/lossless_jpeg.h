// Lossless JPEG (ITU T.81 process 14: SOF3, Huffman coding, predictor 1), the coding of
// DNG compression 7 that cameras and converters write for Bayer data.
#pragma once

#include <cstdint>
#include <vector>

namespace tavimero::fixture {

// A tile of `width` × `height` CFA samples, rows from the top, each below 2^precision
// (precision 2 to 16), as one lossless JPEG of two interleaved components: a JPEG pixel is
// two neighbouring samples of a row, so that each component predicts from the sample of
// its own colour two to the left, as DNG writers do. `width` must be even. One Huffman
// table, optimal for the tile. Throws std::invalid_argument for a sample out of range.
std::vector<std::uint8_t> losslessJpegTile(const std::vector<std::uint16_t>& samples, int width, int height,
                                           int precision);

// How a frame is coded beyond the tile's defaults (two components, predictor 1, one table).
struct LosslessJpegLayout {
    int components = 2;          // samples of a row that make one JPEG pixel, 1 to 4
    int predictor = 1;           // T.81's selection value, 1 to 7
    int restartInterval = 0;     // JPEG pixels from one restart marker to the next; 0: none
    bool tablePerComponent = false;  // component c on table c, each optimal for it; else all on table 0
};

// The same for any layout: `width` must be a multiple of the components. At the first row
// and from each restart on to the end of its row, every sample predicts from the left, the
// first from 2^(precision-1); the first of every other row from the one above (T.81 H.1).
std::vector<std::uint8_t> losslessJpeg(const std::vector<std::uint16_t>& samples, int width, int height,
                                       int precision, const LosslessJpegLayout& layout);

}  // namespace tavimero::fixture
