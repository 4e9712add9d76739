// Limits that keep a hostile RAW file from costing more than a real one could: LibRaw
// would otherwise develop any size that a header claims, whatever the file holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavimero {

// Entropy-coded RAW data never packs more than a few hundred pixels into a byte: real
// camera files hold at most about 5 raw pixels a byte (uncompressed 16-bit data 0.5), a
// flat scene as deflated floats about 10 in our fixtures and at most about 260 at deflate's
// best ratio, a flat lossy-JPEG DNG under 200. A file that claims more raw pixels than 1024
// per byte cannot hold them; decompression bombs claim tens of thousands.
inline constexpr std::uint64_t maxRawPixelsPerByte = 1024;

// Whether a raw picture of that size can plausibly come from a file of that length.
bool rawPixelsPlausible(unsigned rawWidth, unsigned rawHeight, std::size_t fileBytes);

// LibRaw's own limit on the buffers that hold the raw data (its default is 2048 MB). The
// largest sensors in cameras, 151 megapixels (Phase One IQ4), need 303 MB as Bayer data;
// 1024 MB also admits a 16-bit three-channel DNG of 178 megapixels.
inline constexpr unsigned rawMemoryLimitMb = 1024;

// LibRaw sizes the developed bitmap in 32-bit arithmetic: one of 2^31 bytes or more would be
// allocated short and written past. Whether a bitmap of that format stays below.
bool bitmapFits(int width, int height, int colors, int bitsPerSample);

}  // namespace tavimero
