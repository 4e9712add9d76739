#include "srgb.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>

namespace tavimero {

namespace {

std::atomic<int> encodingBuilds{0};

// The smallest non-negative double whose code is at least `code`. The code never
// decreases as the value grows, and non-negative doubles order like their bit patterns,
// so a bisection over the patterns finds it exactly. It starts from a narrow bracket
// around the curve's inverse at the rounding point, and from all of 0 to 1 when that
// bracket does not hold the step.
double stepStart(std::uint8_t code) {
    const double s = (code - 0.5) / 255.0;
    const double estimate = s <= 0.0031308 * 12.92 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    std::uint64_t below = std::bit_cast<std::uint64_t>(estimate * (1.0 - 1e-13));
    std::uint64_t atOrAbove = std::bit_cast<std::uint64_t>(std::min(estimate * (1.0 + 1e-13), 1.0));
    if (srgbEncode(std::bit_cast<double>(below)) >= code || srgbEncode(std::bit_cast<double>(atOrAbove)) < code) {
        below = 0;                                      // 0.0, whose code is 0
        atOrAbove = std::bit_cast<std::uint64_t>(1.0);  // code 255
    }
    while (atOrAbove - below > 1) {
        const std::uint64_t middle = below + (atOrAbove - below) / 2;
        if (srgbEncode(std::bit_cast<double>(middle)) >= code)
            atOrAbove = middle;
        else
            below = middle;
    }
    return std::bit_cast<double>(atOrAbove);
}

}  // namespace

struct SrgbEncodingBuilder {
    // The steps first, then the table from them: entry i is the code of the step that holds
    // i × (1/65535), which is srgbEncode of that value, since the code never decreases. Each
    // code's entries are one run, from the first sample at or above its step's start: a few
    // thousand evaluations of the curve instead of one per entry.
    static std::unique_ptr<SrgbEncoding> build() {
        encodingBuilds.fetch_add(1, std::memory_order_relaxed);
        auto encoding = std::make_unique<SrgbEncoding>();
        auto& steps = encoding->stepStarts_;
        steps[0] = 0.0;
        for (int code = 1; code < 256; ++code) steps[code] = stepStart(static_cast<std::uint8_t>(code));
        steps[256] = std::numeric_limits<double>::infinity();

        const double step = 1.0 / 65535.0;
        const std::size_t entries = encoding->table_.size();
        auto sampleAt = [&](std::size_t i) { return static_cast<double>(i) * step; };
        std::size_t begin = 0;
        for (int code = 0; code < 256; ++code) {
            std::size_t end = entries;
            if (code < 255) {
                const double next = steps[code + 1];
                end = std::min(static_cast<std::size_t>(std::ceil(next * 65535.0)), entries);
                while (end > begin && sampleAt(end - 1) >= next) --end;
                while (end < entries && sampleAt(end) < next) ++end;
            }
            std::fill(encoding->table_.begin() + static_cast<std::ptrdiff_t>(begin),
                      encoding->table_.begin() + static_cast<std::ptrdiff_t>(end), static_cast<std::uint8_t>(code));
            begin = end;
        }
        return encoding;
    }
};

std::uint8_t srgbEncode(double linear) {
    double v = linear > 0.0 ? linear : 0.0;  // also takes a NaN to 0
    v = std::min(v, 1.0);
    const double s = v <= 0.0031308 ? v * 12.92 : std::pow(v, 1.0 / 2.4) * 1.055 - 0.055;
    return static_cast<std::uint8_t>(std::lround(s * 255.0));
}

const SrgbEncoding& srgbEncoding() {
    // A function-local static: the first caller builds it, concurrent first callers wait.
    static const std::unique_ptr<SrgbEncoding> encoding = SrgbEncodingBuilder::build();
    return *encoding;
}

int srgbEncodingBuildCount() { return encodingBuilds.load(std::memory_order_relaxed); }

}  // namespace tavimero
