// How large a WIC decode comes out: the first frame checked against the pixel limit, then
// shrunk so that its longer side meets the size limit (0 or below means full size).
#pragma once

#include <cstdint>
#include <optional>

namespace tavimero {

// Keeps the unscaled output at or under 1.6 GB and its byte size within the 32-bit size
// argument of CopyPixels. Exactly this many pixels are accepted.
inline constexpr std::uint64_t wicPixelLimit = 400'000'000;

struct WicOutputSize {
    std::uint32_t width;
    std::uint32_t height;
    bool scaled;  // a scaler has to bring the frame down to this size
};

// None for an empty frame or one above the pixel limit.
std::optional<WicOutputSize> wicOutputSize(std::uint32_t frameWidth, std::uint32_t frameHeight, int sizeLimit);

}  // namespace tavimero
