#include "srgb.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>

namespace tavimero {

namespace {

std::atomic<int> encodingBuilds{0};

// The smallest non-negative double whose code is at least `code`. The code never
// decreases as the value grows, and non-negative doubles order like their bit patterns,
// so a bisection over the patterns finds it exactly.
double stepStart(std::uint8_t code) {
    std::uint64_t below = 0;                            // 0.0, whose code is 0
    std::uint64_t atOrAbove = std::bit_cast<std::uint64_t>(1.0);  // code 255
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
    static std::unique_ptr<SrgbEncoding> build() {
        encodingBuilds.fetch_add(1, std::memory_order_relaxed);
        auto encoding = std::make_unique<SrgbEncoding>();
        const double step = 1.0 / 65535.0;
        for (std::size_t i = 0; i < encoding->table_.size(); ++i)
            encoding->table_[i] = srgbEncode(static_cast<double>(i) * step);
        encoding->stepStarts_[0] = 0.0;
        for (int code = 1; code < 256; ++code) encoding->stepStarts_[code] = stepStart(static_cast<std::uint8_t>(code));
        return encoding;
    }
};

std::uint8_t srgbEncode(double linear) {
    double v = linear > 0.0 ? linear : 0.0;  // also takes a NaN to 0
    v = std::min(v, 1.0);
    const double s = v <= 0.0031308 ? v * 12.92 : std::pow(v, 1.0 / 2.4) * 1.055 - 0.055;
    return static_cast<std::uint8_t>(std::lround(s * 255.0));
}

std::uint8_t SrgbEncoding::encode(double linear) const {
    if (!(linear > 0.0)) return 0;  // also a NaN
    if (linear >= 1.0) return 255;
    // Start from the code of the table's sample at or next to the value (neighbouring
    // samples differ by one code at most), then step to the code whose range holds it.
    unsigned code = table_[std::min(static_cast<std::size_t>(linear * 65535.0), table_.size() - 1)];
    while (code < 255 && stepStarts_[code + 1] <= linear) ++code;
    while (code > 0 && stepStarts_[code] > linear) --code;
    return static_cast<std::uint8_t>(code);
}

const SrgbEncoding& srgbEncoding() {
    // A function-local static: the first caller builds it, concurrent first callers wait.
    static const std::unique_ptr<SrgbEncoding> encoding = SrgbEncodingBuilder::build();
    return *encoding;
}

int srgbEncodingBuildCount() { return encodingBuilds.load(std::memory_order_relaxed); }

}  // namespace tavimero
