// A picture of the library's PixelArray layout as a BMP file (24 bits a pixel, rows from
// the bottom, each padded to four bytes), which every Windows viewer opens.
#pragma once

#include <jni.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavimero::check {

// None when the array is no well-formed PixelArray: entries 0 and 1 a positive width and
// height, then exactly width x height pixels, each 0xFFRRGGBB.
std::optional<std::vector<std::uint8_t>> bitmapFile(std::span<const jint> pixelArray);

}  // namespace tavimero::check
