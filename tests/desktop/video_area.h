// The minimum display aperture as a media type stores it: an MFVideoArea of 16 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavimero::testing {

// Offsets as a 16-bit fraction then a signed 16-bit whole part, then the area's signed
// 32-bit width and height, all little-endian.
inline std::vector<std::uint8_t> videoArea(std::int16_t offsetX, std::int16_t offsetY, std::int32_t width,
                                           std::int32_t height, std::uint16_t fractionX = 0,
                                           std::uint16_t fractionY = 0) {
    std::vector<std::uint8_t> blob;
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) blob.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    put(fractionX, 2);
    put(static_cast<std::uint16_t>(offsetX), 2);
    put(fractionY, 2);
    put(static_cast<std::uint16_t>(offsetY), 2);
    put(static_cast<std::uint32_t>(width), 4);
    put(static_cast<std::uint32_t>(height), 4);
    return blob;
}

// A blob cut short or made longer.
inline std::vector<std::uint8_t> resized(std::vector<std::uint8_t> blob, std::size_t length) {
    blob.resize(length, 0x01);
    return blob;
}

}  // namespace tavimero::testing
