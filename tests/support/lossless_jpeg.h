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

}  // namespace tavimero::fixture
