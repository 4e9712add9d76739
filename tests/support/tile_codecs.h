// The compressions of DNG tiles that the writer offers besides uncompressed strips.
#pragma once

#include <cstdint>
#include <vector>

namespace tavimero::fixture {

// A tile of 32-bit floats, one sample per pixel, rows of `width` samples: each row through
// the floating-point predictor (its bytes split into planes, most significant first, then
// differenced byte by byte), the whole tile as one zlib stream (TIFF compression 8).
std::vector<std::uint8_t> deflateFloatTile(const std::vector<float>& samples, int width, int height);

// A tile of 8-bit RGB pixels, rows from the top, as a baseline JPEG (YCbCr, 4:2:0) of the
// given quality, as lossy DNG stores each tile (compression 34892).
std::vector<std::uint8_t> lossyJpegTile(const std::vector<std::uint8_t>& rgb, int width, int height, int quality);

}  // namespace tavimero::fixture
