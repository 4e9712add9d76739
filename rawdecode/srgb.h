// The sRGB transfer curve: linear light in, 8-bit display code out.
#pragma once

#include <array>
#include <cstdint>

namespace tavimero {

// Encodes a linear value (0 is black, 1 is full scale); values outside 0..1 clip, and a
// value that is not a number gives 0.
std::uint8_t srgbEncode(double linear);

using SrgbTable = std::array<std::uint8_t, 65536>;

// The encoding of every 16-bit linear sample, built once per process on first use; safe
// to call from many threads at once.
const SrgbTable& srgbTable();

// How many times the table has been built in this process (never more than once).
int srgbTableBuildCount();

}  // namespace tavimero
