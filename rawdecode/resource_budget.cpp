#include "resource_budget.h"

#include <algorithm>

namespace tavimero {

std::uint64_t pixelBudget(std::size_t fileBytes) {
    return maxPixelsPerByte * std::max<std::uint64_t>(fileBytes, budgetFloorBytes);
}

std::uint64_t developingPixels(unsigned rawWidth, unsigned rawHeight, int developedWidth, int developedHeight) {
    const std::uint64_t raw = std::uint64_t{rawWidth} * rawHeight;
    const std::uint64_t developed = static_cast<std::uint64_t>(std::max(developedWidth, 0)) *
                                    static_cast<std::uint64_t>(std::max(developedHeight, 0));
    return std::max(raw, developed);
}

bool bitmapFits(int width, int height, int colors, int bitsPerSample) {
    if (width <= 0 || height <= 0 || colors <= 0 || bitsPerSample <= 0) return false;
    const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                                static_cast<std::uint64_t>(colors) * static_cast<std::uint64_t>(bitsPerSample / 8);
    return bytes < (std::uint64_t{1} << 31);
}

}  // namespace tavimero
