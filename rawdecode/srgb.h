// The sRGB transfer curve: linear light in, 8-bit display code out.
#pragma once

#include <array>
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
    // through a power function.
    std::uint8_t encode(double linear) const;

private:
    friend struct SrgbEncodingBuilder;
    SrgbTable table_;
    std::array<double, 256> stepStarts_;  // the smallest linear value of each code
};

const SrgbEncoding& srgbEncoding();

// How many times the encoding has been prepared in this process (never more than once).
int srgbEncodingBuildCount();

}  // namespace tavimero
