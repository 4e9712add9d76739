#include "resource_budget.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tavimero {
namespace {

TEST(RawPixelBudget, AdmitsRealFilesAndRefusesBombs) {
    struct Case {
        unsigned width, height;
        std::size_t bytes;
        bool plausible;
    };
    const Case cases[] = {
        {6000, 4000, 48'011'050, true},   // uncompressed 24-megapixel DNG
        {2376, 1728, 2'752'042, true},    // Canon G2 CRW
        {640, 480, 58'752, true},         // QuickTake 150, the densest real sample (5.2 a byte)
        {1024, 1, 1, true},               // exactly at the bound
        {1025, 1, 1, false},
        {16000, 16000, 390, false},       // a Huffman table without codes
        {4032, 62767, 6'974, false},      // 7 KB claiming 253 megapixels
        {65535, 65535, 2'097'152, false}, // the largest header on 2 MiB
        {64, 48, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rawPixelsPlausible(c.width, c.height, c.bytes), c.plausible)
            << c.width << " x " << c.height << " in " << c.bytes << " bytes";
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

}  // namespace
}  // namespace tavimero
