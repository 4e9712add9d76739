#include "resource_budget.h"

namespace tavimero {

bool rawPixelsPlausible(unsigned rawWidth, unsigned rawHeight, std::size_t fileBytes) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(rawWidth) * rawHeight;
    return pixels <= maxRawPixelsPerByte * static_cast<std::uint64_t>(fileBytes);
}

bool bitmapFits(int width, int height, int colors, int bitsPerSample) {
    if (width <= 0 || height <= 0 || colors <= 0 || bitsPerSample <= 0) return false;
    const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                                static_cast<std::uint64_t>(colors) * static_cast<std::uint64_t>(bitsPerSample / 8);
    return bytes < (std::uint64_t{1} << 31);
}

}  // namespace tavimero
