// The largest byte count that a Java array can hold: a native result beyond it cannot go back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavimero {

inline constexpr std::uint64_t javaArrayLimit = 0x7FFFFFFF;

// Whether `more` bytes still fit behind `held` in one Java array.
constexpr bool fitsJavaArrayAfter(std::uint64_t held, std::uint64_t more) {
    return held <= javaArrayLimit && more <= javaArrayLimit - held;
}

}  // namespace tavimero
