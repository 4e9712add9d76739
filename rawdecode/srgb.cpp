#include "srgb.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

namespace tavimero {

namespace {

std::atomic<int> tableBuilds{0};

std::unique_ptr<SrgbTable> buildTable() {
    tableBuilds.fetch_add(1, std::memory_order_relaxed);
    auto table = std::make_unique<SrgbTable>();
    const double step = 1.0 / 65535.0;
    for (std::size_t i = 0; i < table->size(); ++i) (*table)[i] = srgbEncode(static_cast<double>(i) * step);
    return table;
}

}  // namespace

std::uint8_t srgbEncode(double linear) {
    double v = linear > 0.0 ? linear : 0.0;  // also takes a NaN to 0
    v = std::min(v, 1.0);
    const double s = v <= 0.0031308 ? v * 12.92 : std::pow(v, 1.0 / 2.4) * 1.055 - 0.055;
    return static_cast<std::uint8_t>(std::lround(s * 255.0));
}

const SrgbTable& srgbTable() {
    // A function-local static: the first caller builds it, concurrent first callers wait.
    static const std::unique_ptr<SrgbTable> table = buildTable();
    return *table;
}

int srgbTableBuildCount() { return tableBuilds.load(std::memory_order_relaxed); }

}  // namespace tavimero
