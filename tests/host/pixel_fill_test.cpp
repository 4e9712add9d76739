#include "pixel_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "preview_size.h"
#include "srgb.h"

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

// The block average of the definition, summed in double precision sample by sample, and
// encoded through the sRGB function itself.
std::vector<std::int32_t> referenceBoxes(const std::vector<std::uint16_t>& samples, int width, int height, int factor) {
    const PreviewSize size = reducedSize(width, height, factor);
    std::vector<std::int32_t> out;
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const int rows = std::min(factor, height - y * factor), columns = std::min(factor, width - x * factor);
            double sum[3] = {0, 0, 0};
            for (int row = 0; row < rows; ++row)
                for (int column = 0; column < columns; ++column)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += samples[((y * factor + row) * static_cast<std::size_t>(width) + x * factor + column) * 3 + c];
            const double scale = 1.0 / (rows * 65535.0 * columns);
            out.push_back(static_cast<std::int32_t>(word(srgbEncode(sum[0] * scale), srgbEncode(sum[1] * scale),
                                                         srgbEncode(sum[2] * scale))));
        }
    }
    return out;
}

TEST(FillPixels, BoxFilterMatchesTheDefinitionOnNoise) {
    // Widths that leave every remainder, wide enough for the sixteen-sample steps, and
    // samples up to full scale, so that sums reach their largest.
    struct Case {
        int width, height, factor;
    };
    const Case cases[] = {{61, 9, 2}, {100, 7, 3}, {67, 13, 4}, {53, 11, 5}, {97, 15, 7}, {40, 3, 17}, {90, 2, 90}};
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (const Case& c : cases) {
        std::vector<std::uint16_t> samples(static_cast<std::size_t>(c.width) * c.height * 3);
        for (auto& sample : samples) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            sample = (state & 3) == 0 ? 65535 : static_cast<std::uint16_t>(state >> 48);
        }
        const PreviewSize size = reducedSize(c.width, c.height, c.factor);
        std::vector<std::int32_t> out(static_cast<std::size_t>(size.width) * size.height);
        fillPixels({samples.data(), c.width, c.height}, c.factor, size.width, size.height, out);
        EXPECT_EQ(out, referenceBoxes(samples, c.width, c.height, c.factor))
            << c.width << " x " << c.height << " at factor " << c.factor;
    }
}

TEST(FillPixels, PixelsWrittenOverTheirOwnSamplesComeOutTheSame) {
    // As decode lays out its result: the pixels from where the samples start, in LibRaw's
    // bitmap (3 samples a pixel) and in its working image (4).
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    for (int stride : {3, 4}) {
        for (int factor : {1, 2, 3, 7}) {
            const int width = 45, height = 22;
            std::vector<std::uint16_t> samples(static_cast<std::size_t>(width) * height * stride);
            for (auto& sample : samples) {
                state ^= state << 13, state ^= state >> 7, state ^= state << 17;
                sample = static_cast<std::uint16_t>(state >> 48);
            }
            const LinearImage image{samples.data(), width, height, stride};
            const PreviewSize size = reducedSize(width, height, factor);
            const std::size_t count = static_cast<std::size_t>(size.width) * size.height;
            std::vector<std::int32_t> apart(count);
            fillPixels(image, factor, size.width, size.height, apart);
            auto* over = reinterpret_cast<std::int32_t*>(samples.data());
            fillPixels(image, factor, size.width, size.height, std::span(over, count));
            EXPECT_EQ(std::vector<std::int32_t>(over, over + count), apart) << stride << " samples, factor " << factor;
        }
    }
}

// Samples of a xorshift generator from `seed`; with `fullScale`, a quarter of them at
// full scale, so that sums reach their largest.
std::vector<std::uint16_t> noise(std::size_t count, std::uint64_t seed, bool fullScale = false) {
    std::vector<std::uint16_t> samples(count);
    for (auto& sample : samples) {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        sample = fullScale && (seed & 3) == 0 ? 65535 : static_cast<std::uint16_t>(seed >> 48);
    }
    return samples;
}

// The upright picture of a stored image, 3 samples a pixel, built pixel by pixel as
// LibRaw's bitmap takes it (rows and columns swapped with 4, then the stored rows from the
// bottom with 2, the columns from the right with 1).
std::vector<std::uint16_t> uprightPicture(const std::vector<std::uint16_t>& stored, const LinearImage& image) {
    std::vector<std::uint16_t> upright;
    for (int row = 0; row < image.pictureHeight(); ++row)
        for (int column = 0; column < image.pictureWidth(); ++column) {
            int r = row, c = column;
            if (image.flip & 4) std::swap(r, c);
            if (image.flip & 2) r = image.height - 1 - r;
            if (image.flip & 1) c = image.width - 1 - c;
            const std::uint16_t* pixel =
                &stored[(static_cast<std::size_t>(r) * image.width + c) * image.pixelStride];
            upright.insert(upright.end(), pixel, pixel + 3);
        }
    return upright;
}

TEST(FillPixels, FlippedImageGivesThePixelsOfItsUprightPicture) {
    // A stored image of 4 samples a pixel, against its upright picture.
    const int width = 23, height = 10;
    const std::vector<std::uint16_t> stored = noise(static_cast<std::size_t>(width) * height * 4, 0x9E3779B97F4A7C15ull);
    for (int flip = 0; flip < 8; ++flip) {
        const LinearImage image{stored.data(), width, height, 4, flip};
        const int pictureWidth = image.pictureWidth(), pictureHeight = image.pictureHeight();
        const std::vector<std::uint16_t> upright = uprightPicture(stored, image);
        for (int factor : {1, 2, 3, 11}) {
            const PreviewSize size = reducedSize(pictureWidth, pictureHeight, factor);
            std::vector<std::int32_t> flipped(static_cast<std::size_t>(size.width) * size.height), straight(flipped.size());
            fillPixels(image, factor, size.width, size.height, flipped);
            fillPixels({upright.data(), pictureWidth, pictureHeight}, factor, size.width, size.height, straight);
            EXPECT_EQ(flipped, straight) << "flip " << flip << ", factor " << factor;
        }
    }
}

// Rows copied out of a stored image when asked for, each request recorded; the band handed
// out is a fresh copy, so that a pixel made from rows no longer asked for would differ.
class CopiedRows final : public RowSource {
public:
    CopiedRows(const std::vector<std::uint16_t>& samples, int width) : samples_(samples), rowSamples_(width * 3) {}
    const std::uint16_t* rows(int first, int count) override {
        band_.assign(samples_.begin() + static_cast<std::ptrdiff_t>(first) * rowSamples_,
                     samples_.begin() + static_cast<std::ptrdiff_t>(first + count) * rowSamples_);
        for (int row = first; row < first + count; ++row) ++asked_[row];
        largestBand_ = std::max(largestBand_, count);
        return band_.data();
    }
    std::map<int, int> asked_;
    int largestBand_ = 0;

private:
    const std::vector<std::uint16_t>& samples_;
    std::size_t rowSamples_;
    std::vector<std::uint16_t> band_;
};

TEST(FillPixels, RowsMadeOnDemandGiveThePixelsOfTheDefinition) {
    // Every orientation, through the table, by small factors, by blocks taller than a band
    // (16 rows) and down to a single pixel whose block reaches past the image, against the
    // definition on the upright picture, built pixel by pixel.
    const int width = 41, height = 37;
    const std::vector<std::uint16_t> stored =
        noise(static_cast<std::size_t>(width) * height * 3, 0xD1B54A32D192ED03ull, true);
    for (int flip = 0; flip < 8; ++flip) {
        CopiedRows source(stored, width);
        const LinearImage image{nullptr, width, height, 3, flip, &source};
        const int pictureWidth = image.pictureWidth(), pictureHeight = image.pictureHeight();
        const std::vector<std::uint16_t> upright = uprightPicture(stored, image);
        for (int factor : {2, 3, 18, 37, 60}) {
            source.asked_.clear();
            const PreviewSize size = reducedSize(pictureWidth, pictureHeight, factor);
            std::vector<std::int32_t> made(static_cast<std::size_t>(size.width) * size.height);
            fillPixels(image, factor, size.width, size.height, made);
            EXPECT_EQ(made, referenceBoxes(upright, pictureWidth, pictureHeight, factor))
                << "flip " << flip << ", factor " << factor;
            EXPECT_LE(source.largestBand_, 16) << "flip " << flip << ", factor " << factor;
            for (const auto& [row, times] : source.asked_) EXPECT_EQ(times, 1) << "row " << row << ", flip " << flip;
        }
        // Through the table: each pixel its own sample's codes.
        source.asked_.clear();
        std::vector<std::int32_t> made(static_cast<std::size_t>(pictureWidth) * pictureHeight);
        fillPixels(image, 1, pictureWidth, pictureHeight, made);
        for (std::size_t i = 0; i < made.size(); ++i) {
            const SrgbTable& table = srgbEncoding().table();
            ASSERT_EQ(static_cast<std::uint32_t>(made[i]),
                      word(table[upright[3 * i]], table[upright[3 * i + 1]], table[upright[3 * i + 2]]))
                << "flip " << flip << ", pixel " << i;
        }
        for (const auto& [row, times] : source.asked_) EXPECT_EQ(times, 1) << "row " << row << ", flip " << flip;
    }
}

}  // namespace
}  // namespace tavimero
