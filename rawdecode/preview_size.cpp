/*
 * Plain integer division sizes a preview, and it rounds down throughout.
 */
#include "preview_size.h"

#include <algorithm>
#include <cstdint>

namespace tavimero {

bool developAtHalfSize(int fullWidth, int fullHeight, int sizeLimit) {
    if (sizeLimit <= 0) return false;
    return static_cast<std::int64_t>(std::max(fullWidth, fullHeight)) >= 2 * static_cast<std::int64_t>(sizeLimit);
}

int reductionFactor(int width, int height, int sizeLimit) {
    if (sizeLimit <= 0) return 1;
    // Rounding down keeps the longer side from falling below the limit: 6000 at limit 1024 gives
    // 5, and 6000 / 5 = 1200.
    const int q = std::max(width, height) / sizeLimit;
    return q > 1 ? q : 1;
}

PreviewSize reducedSize(int width, int height, int factor) {
    return {std::max(width / factor, 1), std::max(height / factor, 1)};
}

}  // namespace tavimero
