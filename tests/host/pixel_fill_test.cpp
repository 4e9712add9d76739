#include "pixel_fill.h"

#include <gtest/gtest.h>

#include <vector>

#include "preview_size.h"

namespace tavimero {
namespace {

struct Rgb {
    std::uint16_t r, g, b;
};

std::vector<std::uint16_t> uniformImage(int width, int height, Rgb colour) {
    std::vector<std::uint16_t> samples;
    for (int i = 0; i < width * height; ++i) samples.insert(samples.end(), {colour.r, colour.g, colour.b});
    return samples;
}

std::uint32_t word(int r, int g, int b) { return 0xFF000000u | r << 16 | g << 8 | b; }

TEST(FillPixels, StraightThroughTheTableKeepsChannelOrder) {
    const auto samples = uniformImage(3, 2, {65535, 32768, 0});
    std::vector<std::int32_t> out(6);
    fillPixels({samples.data(), 3, 2}, 1, 3, 2, out);
    for (std::int32_t pixel : out) EXPECT_EQ(static_cast<std::uint32_t>(pixel), word(255, 188, 0));
}

TEST(FillPixels, BoxAveragesAreEncodedExactly) {
    // Half of each 2 x 2 block at full scale, half black: an average of exactly one half.
    std::vector<std::uint16_t> samples = uniformImage(4, 2, {0, 0, 0});
    for (int x = 0; x < 4; x += 2) {
        std::uint16_t* pixel = &samples[x * 3];
        pixel[0] = pixel[1] = pixel[2] = 65535;
        pixel = &samples[(4 + x + 1) * 3];
        pixel[0] = pixel[1] = pixel[2] = 65535;
    }
    std::vector<std::int32_t> out(2);
    fillPixels({samples.data(), 4, 2}, 2, 2, 1, out);
    EXPECT_EQ(static_cast<std::uint32_t>(out[0]), word(188, 188, 188));
    EXPECT_EQ(static_cast<std::uint32_t>(out[1]), word(188, 188, 188));
}

TEST(FillPixels, RemainderRowsAndColumnsAreNotRead) {
    // 5 x 3 at factor 2 gives 2 x 1; the last column and row are white and must not count.
    std::vector<std::uint16_t> samples = uniformImage(5, 3, {65535, 65535, 65535});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c) samples[(y * 5 + x) * 3 + c] = 0;
    std::vector<std::int32_t> out(2);
    fillPixels({samples.data(), 5, 3}, 2, 2, 1, out);
    EXPECT_EQ(static_cast<std::uint32_t>(out[0]), word(0, 0, 0));
    EXPECT_EQ(static_cast<std::uint32_t>(out[1]), word(0, 0, 0));
}

TEST(FillPixels, EdgeBlockOfAnElongatedImageStaysInsideAndAveragesWhatItCovers) {
    // Limit 1 on 8 x 2: factor 8, the height raised to 1 while the block would be 8 rows.
    const int width = 8, height = 2;
    const int factor = reductionFactor(width, height, 1);
    const PreviewSize size = reducedSize(width, height, factor);
    ASSERT_EQ(factor, 8);
    ASSERT_EQ(size.height, 1);
    // Samples outside the image would be read from guard values of full scale.
    std::vector<std::uint16_t> samples = uniformImage(width, height + 8, {65535, 65535, 65535});
    for (int i = 0; i < width * height * 3; ++i) samples[i] = i % 3 == 0 ? 65535 : 0;
    std::vector<std::int32_t> out(1);
    fillPixels({samples.data(), width, height}, factor, size.width, size.height, out);
    EXPECT_EQ(static_cast<std::uint32_t>(out[0]), word(255, 0, 0));
}

}  // namespace
}  // namespace tavimero
