#include "resource_budget.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tavimero {
namespace {

TEST(PixelBudget, AdmitsRealFilesAndRefusesBombs) {
    struct Case {
        std::uint64_t pixels;
        std::size_t bytes;
        bool within;
    };
    constexpr std::size_t MiB = std::size_t{1} << 20;
    const Case cases[] = {
        {6000ULL * 4000, 48'011'050, true},    // uncompressed 24-megapixel DNG
        {2376ULL * 1728, 2'752'042, true},     // Canon G2 CRW
        {640ULL * 480, 58'752, true},          // QuickTake 150, the densest real sample (5.2 a byte)
        {4032ULL * 3024, 64'104, true},        // the iPhone DNG without its pixel data, under the floor
        {14204ULL * 10652, 75'000'000, true},  // Phase One IQ4 151 MP in its smallest raw form, 2 a byte
        {23296ULL * 17472, 400'000'000, true}, // a 407-megapixel multi-shot composite, 1 a byte
        {4096ULL * 3072, 0, true},             // the floor: any file may cost as much as one of 1 MiB
        {4096ULL * 3072 + 1, 1 * MiB, false},
        {4096ULL * 6144, 2 * MiB, true},       // 12 a byte beyond it
        {4096ULL * 6144 + 1, 2 * MiB, false},
        {12ULL * 5'000'001, 5'000'001, true},
        {16000ULL * 16000, 250'000, false},    // a Huffman table that costs no bits, 1024 a byte
        {4032ULL * 62767, 6'974, false},       // 7 KB claiming 253 megapixels
        {65535ULL * 65535, 300 * MiB, false},  // the largest header, 13.7 a byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.pixels <= pixelBudget(c.bytes), c.within) << c.pixels << " pixels in " << c.bytes << " bytes";
}

TEST(PixelBudget, CountsTheLargestPictureAndEachTile) {
    struct Case {
        RawLayout layout;
        std::uint64_t pixels;
    };
    constexpr unsigned none = 0x7FFFFFFF;  // LibRaw's tile size for a picture without tiles
    const Case cases[] = {
        {{6000, 4000, 6000, 4000, none, none}, 24'000'000},
        {{6000, 4000, 6000, 4000, 0, 0}, 24'000'000},
        {{6080, 4000, 6000, 3984, none, none}, 24'320'000},      // margins cropped
        {{4096, 300, 4096, 3000, none, none}, 12'288'000},       // non-square pixels stretched 10 times
        {{2944, 2176, 4243, 3084, none, none}, 4243ULL * 3084},   // a diagonal sensor turned
        {{64, 48, 0, -1, none, none}, 64 * 48},
        // 24 x 16 tiles of 256 x 256, the last column and row reaching past the picture
        {{6000, 4000, 6000, 4000, 256, 256}, 24ULL * 16 * 65536 + 24 * 16 * pixelsPerTile},
        {{4096, 3072, 4096, 3072, 16, 16}, 4096ULL * 3072 + 256ULL * 192 * pixelsPerTile},  // tiny tiles
        {{64, 48, 64, 48, 65536, 16384}, 65536ULL * 16384 + pixelsPerTile},  // one tile far past the picture
        {{65535, 65535, 65535, 65535, 1, 1}, 65535ULL * 65535 * (1 + pixelsPerTile)},
        // a Bayer mosaic counts one and a half times, an X-Trans one three times, tiles' own cost once
        {{4096, 2048, 4096, 2048, none, none, Mosaic::bayer}, 4096ULL * 2048 * 3 / 2},
        {{6000, 4000, 6000, 4000, 256, 256, Mosaic::bayer}, 24ULL * 16 * 65536 * 3 / 2 + 24 * 16 * pixelsPerTile},
        {{4608, 906, 4608, 906, none, none, Mosaic::xtrans}, 4608ULL * 906 * 3},
        {{6384, 4182, 6246, 4170, none, none, Mosaic::xtrans}, 6384ULL * 4182 * 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(developingPixels(c.layout), c.pixels)
            << c.layout.rawWidth << " x " << c.layout.rawHeight << " in tiles of " << c.layout.tileWidth << " x "
            << c.layout.tileLength;
}

TEST(BitmapSize, StaysBelowTwoGibibytes) {
    struct Case {
        int width, height, colors, bits;
        bool fits;
    };
    const Case cases[] = {
        {6000, 4000, 3, 16, true},
        {65535, 5461, 3, 16, true},    // 2,147,319,810 bytes
        {65535, 5462, 3, 16, false},   // 2,147,713,020: the product in LibRaw's int arithmetic goes negative
        {32768, 16384, 4, 16, false},  // exactly 2^32: wraps to a 0-byte allocation in 32 bits
        {32768, 32768, 2, 8, false},   // exactly 2^31
        {32768, 32767, 2, 8, true},
        {0, 4000, 3, 16, false},
        {6000, 4000, 3, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bitmapFits(c.width, c.height, c.colors, c.bits), c.fits)
            << c.width << " x " << c.height << " x " << c.colors << " x " << c.bits;
}

// A preview that LibRaw builds costs its pixels under the same budget as developing.
TEST(PixelBudget, HoldsAPreviewThatLibRawBuilds) {
    struct Case {
        std::uint64_t width, height;
        std::size_t bytes;
        bool fits;
    };
    constexpr std::size_t MiB = std::size_t{1} << 20;
    const Case cases[] = {
        {160, 120, 6'000, true},          // a camera's bitmap thumbnail
        {4096, 3072, 4'096, true},        // the floor, for a file of any length
        {4096, 3073, 4'096, false},
        {4096, 6144, 2 * MiB, true},
        {4096, 6145, 2 * MiB, false},
        {30000, 17000, 6'944, false},     // 510 megapixels of layers in 7 KB: 1.5 GB built
        {65535, 65535, 300 * MiB, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(builtPreviewFits(c.width, c.height, c.bytes), c.fits) << c.width << " x " << c.height << " in " << c.bytes;
}

}  // namespace
}  // namespace tavimero
