// A TIFF that holds its raw picture the way Canon's CR2 does: one lossless-JPEG scan of the
// sensor's size whose samples run slice by slice (vertical strips of the picture, each from
// top to bottom), named by the slice tag 50752 (count of equal slices, their width, the
// last slice's width). LibRaw decodes it with lossless_jpeg_load_raw.
#pragma once

#include <cstdint>
#include <vector>

#include "lossless_jpeg.h"

namespace tavimero::fixture {

struct SlicedRawOptions {
    int width = 64, height = 48;  // the picture, rows of samples from the top
    int bits = 14;
    // Slices: `slices` of `sliceWidth` then one of the rest; slices 0: none, the scan's rows
    // are the picture's.
    int slices = 0, sliceWidth = 0;
    LosslessJpegLayout layout;  // its components make the scan's pixels out of each row
};

// `samples`: width × height, each below 2^bits. Throws std::invalid_argument for sizes that
// do not fit (a width that is no multiple of the components, slices wider than the picture).
std::vector<std::uint8_t> slicedRawTiff(const std::vector<std::uint16_t>& samples, const SlicedRawOptions& options);

}  // namespace tavimero::fixture
