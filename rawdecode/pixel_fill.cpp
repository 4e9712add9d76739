#include "pixel_fill.h"

#include <algorithm>
#include <cstddef>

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
        for (int x = 0; x < outWidth; ++x, src += 3) dst[x] = pixelWord(table[src[0]], table[src[1]], table[src[2]]);
    }
}

void fillBoxes(const LinearImage& image, int factor, int outWidth, int outHeight, std::span<std::int32_t> out) {
    const SrgbEncoding& encoding = srgbEncoding();
    const double fullBlockScale = 1.0 / (factor * 65535.0 * factor);
    const std::size_t rowSamples = static_cast<std::size_t>(image.width) * 3;
    for (int y = 0; y < outHeight; ++y) {
        const int top = y * factor;
        const int rows = std::min(factor, image.height - top);
        for (int x = 0; x < outWidth; ++x) {
            const int left = x * factor;
            const int columns = std::min(factor, image.width - left);
            double r = 0.0, g = 0.0, b = 0.0;
            for (int row = 0; row < rows; ++row) {
                const std::uint16_t* src = image.samples + (top + row) * rowSamples + static_cast<std::size_t>(left) * 3;
                for (int column = 0; column < columns; ++column, src += 3) {
                    r += src[0];
                    g += src[1];
                    b += src[2];
                }
            }
            const double scale =
                rows == factor && columns == factor ? fullBlockScale : 1.0 / (rows * 65535.0 * columns);
            out[static_cast<std::size_t>(y) * outWidth + x] =
                pixelWord(encoding.encode(r * scale), encoding.encode(g * scale), encoding.encode(b * scale));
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
