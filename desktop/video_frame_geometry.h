// The arithmetic of a video poster frame, apart from Media Foundation: where to seek, the
// header's duration, the picture area inside the decoded frame, the thinning step, where
// the rows lie in the locked buffer, and the point sampling out of it.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tavimero {

// Media Foundation counts time in 100-nanosecond units.
inline constexpr std::uint64_t unitsPerSecond = 10'000'000;

// Reading stops after this many successful reads, so that a stream that delivers nothing,
// or nothing that reaches the seek's position, cannot hold the call.
inline constexpr int maxReads = 300;

// A seek lands on the key frame at or before the position, and the frames from there on
// are read until one reaches it: the one on screen at the position, whose time span
// covers it. A sample without a duration reaches it with its timestamp, and timestamps
// that a container rounded to its frame rate may fall just short of a frame that sits on
// the position, so up to 1 ms short counts as there. In 100-nanosecond units.
inline constexpr std::int64_t positionTolerance = 10'000;
constexpr bool reachesPosition(std::int64_t timestamp, std::int64_t duration, std::int64_t position) {
    if (duration > 0 && timestamp > position - duration) return true;
    return timestamp >= position - positionTolerance;
}

// Whole milliseconds of the duration, held at the largest int for the (absurd) lengths
// beyond 24 days rather than wrapping round to a negative one.
jint durationMilliseconds(std::uint64_t duration);

// Where the poster comes from: half the duration, but never past the first second, so
// that a long video is not read far in. None when that is 0: the frame comes from the start.
std::optional<std::int64_t> seekPosition(std::uint64_t duration);

// The picture area of a decoded frame, in frame pixels; always inside the frame.
struct CropRect {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size of an MFVideoArea: two offsets (16-bit fraction, signed 16-bit whole part)
// and the area's signed 32-bit width and height, little-endian.
inline constexpr std::size_t videoAreaBytes = 16;

// From the minimum display aperture as the media type gave it (empty when it gave none).
// A blob of another length, or an area less than 1 pixel wide or high, is ignored and
// the whole frame used; negative offsets count as 0 and fractions are dropped. An offset
// at or beyond the frame's edge leaves nothing on that axis.
CropRect cropRect(std::uint32_t frameWidth, std::uint32_t frameHeight, std::span<const std::uint8_t> aperture);

// Every step-th pixel of the crop in both directions.
struct SampleGrid {
    std::uint32_t step = 1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The smallest whole step that brings the crop's longer side to the size limit or under;
// 1 for a limit of 0 or below.
SampleGrid sampleGrid(const CropRect& crop, jint sizeLimit);

// Where the frame's rows start in the locked buffer: the top row's byte offset and the
// signed distance from one row to the next (negative for a bottom-up frame).
struct FrameLayout {
    std::size_t topRow = 0;
    std::int64_t stride = 0;
};

// Without a default stride the rows are taken as packed and top-down. None when the rows
// would not fit the locked bytes: a row shorter than 4 bytes a pixel, or fewer bytes
// locked than height × |stride|.
std::optional<FrameLayout> frameLayout(std::uint32_t frameWidth, std::uint32_t frameHeight,
                                       std::optional<std::int32_t> defaultStride, std::size_t lockedLength);

// Point sampling: output pixel (k, j) is the RGB32 word at column crop.left + k × step of
// row crop.top + j × step, opaque. `output` holds grid.width × grid.height entries; the
// layout and crop must have come from frameLayout and cropRect for this frame and buffer.
void samplePixels(std::span<const std::uint8_t> locked, const FrameLayout& layout, const CropRect& crop,
                  const SampleGrid& grid, std::span<jint> output);

}  // namespace tavimero
