/*
 * Turns the sizes that a file's header claims into a pixel cost, to be compared with an allowance
 * that grows with the file's length. The largest of the raw, developed and tiled pictures sets the
 * cost; the mosaic weight and the charge for tiles follow. The cost sums stop at the top of 64
 * bits, so that an absurd claim cannot wrap round to a small number.
 */
#include "resource_budget.h"

#include <algorithm>

namespace tavimero {

std::uint64_t pixelBudget(std::size_t fileBytes) {
    return maxPixelsPerByte * std::max<std::uint64_t>(fileBytes, budgetFloorBytes);
}

namespace {

constexpr std::uint64_t saturated = ~std::uint64_t{0};

std::uint64_t product(std::uint64_t a, std::uint64_t b) { return b != 0 && a > saturated / b ? saturated : a * b; }
std::uint64_t sum(std::uint64_t a, std::uint64_t b) { return a > saturated - b ? saturated : a + b; }

}  // namespace

std::uint64_t developingPixels(const RawLayout& layout) {
    const std::uint64_t raw = product(layout.rawWidth, layout.rawHeight);
    // A negative size becomes 0 before the cast, which would otherwise turn it into a huge count.
    const std::uint64_t developed = product(static_cast<std::uint64_t>(std::max(layout.developedWidth, 0)),
                                            static_cast<std::uint64_t>(std::max(layout.developedHeight, 0)));
    std::uint64_t pixels = std::max(raw, developed);
    std::uint64_t tiles = 0;
    constexpr unsigned noTiles = 0x7FFFFFFF;  // LibRaw's INT_MAX for a picture without tiles
    if (layout.tileWidth != 0 && layout.tileLength != 0 && layout.tileWidth < noTiles &&
        layout.tileLength < noTiles && raw != 0) {
        // Rounds up, since a tile cut by the edge is decoded whole: 1000 x 1000 in 256 x 256 tiles
        // makes 4 x 4 = 16 tiles, 1,048,576 pixels.
        const std::uint64_t across = (std::uint64_t{layout.rawWidth} + layout.tileWidth - 1) / layout.tileWidth;
        const std::uint64_t down = (std::uint64_t{layout.rawHeight} + layout.tileLength - 1) / layout.tileLength;
        tiles = across * down;
        pixels = std::max(pixels, product(tiles, product(layout.tileWidth, layout.tileLength)));
    }
    // Weighted before the tile charge is added, which stays unweighted.
    if (layout.mosaic == Mosaic::bayer) pixels = product(pixels, mosaicWeightTwice) / 2;
    if (layout.mosaic == Mosaic::xtrans) pixels = product(pixels, xtransWeightTwice) / 2;
    return sum(pixels, product(tiles, pixelsPerTile));
}

bool builtPreviewFits(std::uint64_t width, std::uint64_t height, std::size_t fileBytes) {
    return product(width, height) <= pixelBudget(fileBytes);
}

bool bitmapFits(int width, int height, int colors, int bitsPerSample) {
    if (width <= 0 || height <= 0 || colors <= 0 || bitsPerSample <= 0) return false;
    const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                                static_cast<std::uint64_t>(colors) * static_cast<std::uint64_t>(bitsPerSample / 8);
    return bytes < (std::uint64_t{1} << 31);
}

}  // namespace tavimero
