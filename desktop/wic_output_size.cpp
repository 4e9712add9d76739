#include "wic_output_size.h"

#include <algorithm>

namespace tavimero {

namespace {

// Rounded half up, and never below one pixel: a 10000 × 1 strip keeps its row.
std::uint32_t scaledSide(std::uint32_t side, double scale) {
    const auto rounded = static_cast<std::uint32_t>(side * scale + 0.5);
    return std::max<std::uint32_t>(rounded, 1);
}

}  // namespace

std::optional<WicOutputSize> wicOutputSize(std::uint32_t frameWidth, std::uint32_t frameHeight, int sizeLimit) {
    if (frameWidth == 0 || frameHeight == 0) return std::nullopt;
    if (static_cast<std::uint64_t>(frameWidth) * frameHeight > wicPixelLimit) return std::nullopt;

    const std::uint32_t longerSide = std::max(frameWidth, frameHeight);
    if (sizeLimit <= 0 || longerSide <= static_cast<std::uint32_t>(sizeLimit))
        return WicOutputSize{frameWidth, frameHeight, false};

    const double scale = static_cast<double>(sizeLimit) / longerSide;
    return WicOutputSize{scaledSide(frameWidth, scale), scaledSide(frameHeight, scale), true};
}

}  // namespace tavimero
