// The sRGB transfer curve: linear light in, 8-bit display code out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavimero {

// Encodes a linear value (0 is black, 1 is full scale); values outside 0..1 clip, and a
// value that is not a number gives 0.
std::uint8_t srgbEncode(double linear);

using SrgbTable = std::array<std::uint8_t, 65536>;

// The encoding, prepared once per process on first use (safe to reach from many threads
// at once) and read-only afterwards.
class SrgbEncoding {
public:
    // The code of every 16-bit linear sample.
    const SrgbTable& table() const { return table_; }

    // The same as srgbEncode for any value, found among the curve's 255 steps instead of
    // through a power function. Inline: the box filter calls it three times a pixel.
    std::uint8_t encode(double linear) const {
        if (!(linear > 0.0)) return 0;  // also a NaN
        if (linear >= 1.0) return 255;
        // Start from the code of the table's sample at or next to the value (neighbouring
        // samples differ by one code at most, the curve's steepest slope being 0.05 codes a
        // sample), then step to the code whose range holds it.
        // Below 1, the product is at most 65535: always an entry. The sample's code is at
        // most one off, either way; stepStarts_[256] is infinite and stepStarts_[0] is 0,
        // below any value that gets here.
        unsigned code = table_[static_cast<std::size_t>(linear * 65535.0)];
        code += stepStarts_[code + 1] <= linear;
        code -= stepStarts_[code] > linear;
        return static_cast<std::uint8_t>(code);
    }

private:
    friend struct SrgbEncodingBuilder;
    SrgbTable table_;
    std::array<double, 257> stepStarts_;  // the smallest linear value of each code, then infinity
};

const SrgbEncoding& srgbEncoding();

// How many times the encoding has been prepared in this process (never more than once).
int srgbEncodingBuildCount();

}  // namespace tavimero
