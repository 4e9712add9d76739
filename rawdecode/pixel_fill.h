// Turns a developed 16-bit linear RGB bitmap into 0xFFRRGGBB display pixels.
#pragma once

#include <cstdint>
#include <span>

namespace tavimero {

struct LinearImage {
    const std::uint16_t* samples;  // rows from the top, three samples (R, G, B) per pixel, no row gaps
    int width;
    int height;
};

// Fills outWidth × outHeight pixels, each from the factor × factor block at its place:
// at factor 1 straight through the sRGB table, above it the block's average encoded
// exactly. A block that would reach past the image (a side raised to 1 while the factor
// exceeds it) is cut at the image's edge and averaged over the samples it covers.
//
// `out` may start where the samples start, the pixels written over the image's own
// storage: pixel i (4 bytes at 4i) is stored only after the samples that it and the pixels
// before it need have been read, and no later pixel needs a sample below byte 6i + 6.
void fillPixels(const LinearImage& image, int factor, int outWidth, int outHeight, std::span<std::int32_t> out);

}  // namespace tavimero
