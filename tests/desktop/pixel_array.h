// A PixelArray as the tests read it back from the fake JVM.
#pragma once

#include <jni.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tavimero::testing {

struct PixelArray {
    jint width = 0;
    jint height = 0;
    jint frameWidth = 0;
    jint frameHeight = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB
};

// Splits the entries up, failing the test when the length does not match the header or
// a pixel is not opaque.
inline std::optional<PixelArray> pixelArrayOf(const std::vector<jint>& entries) {
    if (entries.size() < 4) {
        ADD_FAILURE() << "only " << entries.size() << " entries";
        return std::nullopt;
    }
    PixelArray array{entries[0], entries[1], entries[2], entries[3], {entries.begin() + 4, entries.end()}};
    EXPECT_EQ(array.pixels.size(), static_cast<std::size_t>(array.width) * static_cast<std::size_t>(array.height));
    std::size_t translucent = 0;
    for (const std::uint32_t pixel : array.pixels) translucent += (pixel >> 24) != 0xFF;
    EXPECT_EQ(translucent, 0u) << "pixels whose alpha is not 0xFF";
    return array;
}

// Each with the alpha byte forced to 0xFF, as the decode hands them over.
inline std::vector<std::uint32_t> opaque(std::vector<std::uint32_t> pixels) {
    for (std::uint32_t& pixel : pixels) pixel |= 0xFF000000u;
    return pixels;
}

}  // namespace tavimero::testing
