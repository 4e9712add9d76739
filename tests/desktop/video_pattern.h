// RGB32 frames whose every pixel names its own place, laid out in memory as a decoder
// would: rows top-down or bottom-up, with or without padding after each row.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

namespace tavimero::testing {

// Column in the low 12 bits, row in the next 12; a fourth byte that RGB32 leaves without
// meaning, which the poster must replace with an opaque alpha.
constexpr std::uint32_t patternWord(std::uint32_t x, std::uint32_t y) {
    return 0x5A000000u | (y & 0xFFFu) << 12 | (x & 0xFFFu);
}
constexpr std::uint32_t opaquePattern(std::uint32_t x, std::uint32_t y) { return patternWord(x, y) | 0xFF000000u; }

inline constexpr std::uint8_t paddingByte = 0xEE;

// Fills `bytes` with the pattern, as far as they reach (a frame cut short, or one that a
// media type claims and no buffer holds); a negative stride puts row 0 last in memory.
inline void writePattern(std::span<std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                         std::int64_t stride) {
    std::memset(bytes.data(), paddingByte, bytes.size());
    const std::size_t rowDistance = static_cast<std::size_t>(std::llabs(stride));
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::size_t row = (stride < 0 ? height - 1 - y : y) * rowDistance;
        if (row >= bytes.size()) continue;
        const std::size_t fits = std::min<std::size_t>(width, (bytes.size() - row) / 4);
        for (std::uint32_t x = 0; x < fits; ++x) {
            const std::uint32_t word = patternWord(x, y);
            std::memcpy(bytes.data() + row + x * 4, &word, 4);
        }
    }
}

}  // namespace tavimero::testing
