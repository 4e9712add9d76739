/*
 * Turns what the media type and the source report about a video into numbers for one poster frame,
 * then copies its pixels out. The crop from cropRect feeds sampleGrid, and samplePixels combines
 * both with the row layout from frameLayout. samplePixels does no bounds checks of its own: it
 * relies on a crop inside the frame and a layout that fits the locked bytes. The functions share
 * no state.
 */
#include "video_frame_geometry.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "pixel_array_output.h"

namespace tavimero {

namespace {

constexpr std::uint64_t unitsPerMillisecond = unitsPerSecond / 1000;
constexpr std::uint32_t bytesPerPixel = 4;

// The narrowing cast brings back the sign: bytes FE FF combine to 65534 and come out as -2.
std::int16_t int16At(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::int32_t int32At(std::span<const std::uint8_t> bytes, std::size_t at) {
    // Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more shifted
    // by 24 would not fit a signed int.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                                     static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                                     static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// What is left of a side after an offset; nothing when the offset reaches the edge.
std::uint32_t remaining(std::uint32_t side, std::uint32_t offset) { return offset < side ? side - offset : 0; }

}  // namespace

jint durationMilliseconds(std::uint64_t duration) {
    const std::uint64_t milliseconds = duration / unitsPerMillisecond;
    return static_cast<jint>(std::min<std::uint64_t>(milliseconds, std::numeric_limits<std::int32_t>::max()));
}

std::optional<std::int64_t> seekPosition(std::uint64_t duration) {
    // A clip of 0.8 s gives 4,000,000 units, and one of 2 s or longer gives 10,000,000.
    const std::uint64_t position = std::min(duration / 2, unitsPerSecond);
    if (position == 0) return std::nullopt;
    return static_cast<std::int64_t>(position);
}

CropRect cropRect(std::uint32_t frameWidth, std::uint32_t frameHeight, std::span<const std::uint8_t> aperture) {
    const CropRect whole{0, 0, frameWidth, frameHeight};
    // The exact length also keeps the reads below, which go up to byte 15, inside the span.
    if (aperture.size() != videoAreaBytes) return whole;
    // The fractions at bytes 0 and 4 are dropped.
    const std::int16_t offsetX = int16At(aperture, 2);
    const std::int16_t offsetY = int16At(aperture, 6);
    const std::int32_t areaWidth = int32At(aperture, 8);
    const std::int32_t areaHeight = int32At(aperture, 12);
    if (areaWidth < 1 || areaHeight < 1) return whole;

    CropRect crop;
    crop.left = static_cast<std::uint32_t>(std::max<std::int16_t>(offsetX, 0));
    crop.top = static_cast<std::uint32_t>(std::max<std::int16_t>(offsetY, 0));
    // An offset past the edge would otherwise leave a width that runs outside the frame.
    crop.width = std::min(remaining(frameWidth, crop.left), static_cast<std::uint32_t>(areaWidth));
    crop.height = std::min(remaining(frameHeight, crop.top), static_cast<std::uint32_t>(areaHeight));
    // In a frame 1920 wide, an offset of 1900 with an area of 100 leaves a width of 20; an offset
    // of 2000 leaves width 0 with left held at 1920.
    crop.left = std::min(crop.left, frameWidth);
    crop.top = std::min(crop.top, frameHeight);
    return crop;
}

SampleGrid sampleGrid(const CropRect& crop, jint sizeLimit) {
    std::uint64_t step = 1;
    if (sizeLimit >= 1) {
        const std::uint64_t longerSide = std::max(crop.width, crop.height);
        const auto limit = static_cast<std::uint64_t>(sizeLimit);
        // Rounded up, so that the limit holds: 1920 against 500 gives step 4 and 480 pixels, where
        // step 3 would give 640.
        step = std::max<std::uint64_t>(1, (longerSide + limit - 1) / limit);
    }
    // At most the longer side, which fits.
    const auto step32 = static_cast<std::uint32_t>(step);
    // Rounding down keeps the last sample inside the crop: 1919 columns at step 4 give 479, the
    // last read at column 1912.
    return SampleGrid{step32, crop.width / step32, crop.height / step32};
}

std::optional<FrameLayout> frameLayout(std::uint32_t frameWidth, std::uint32_t frameHeight,
                                       std::optional<std::int32_t> defaultStride, std::size_t lockedLength) {
    const std::int64_t packedRow = static_cast<std::int64_t>(frameWidth) * bytesPerPixel;
    const std::int64_t stride = defaultStride ? *defaultStride : packedRow;
    // In 64 bits: |INT32_MIN| and height × |stride| overflow 32.
    const std::int64_t rowDistance = stride < 0 ? -stride : stride;
    // A longer row is accepted as padding, which the size check below counts for the last row too.
    if (rowDistance < packedRow) return std::nullopt;
    const std::uint64_t needed = static_cast<std::uint64_t>(frameHeight) * static_cast<std::uint64_t>(rowDistance);
    if (needed > lockedLength) return std::nullopt;

    // For 1080 rows at stride -7680 the top row starts at byte 8,286,720.
    FrameLayout layout;
    layout.stride = stride;
    // Bottom-up: the top row is the last one in memory.
    if (stride < 0 && frameHeight > 0)
        layout.topRow = static_cast<std::size_t>(static_cast<std::uint64_t>(frameHeight - 1) * rowDistance);
    return layout;
}

void samplePixels(std::span<const std::uint8_t> locked, const FrameLayout& layout, const CropRect& crop,
                  const SampleGrid& grid, std::span<jint> output) {
    for (std::uint32_t j = 0; j < grid.height; ++j) {
        const std::int64_t frameRow = static_cast<std::int64_t>(crop.top) + static_cast<std::int64_t>(j) * grid.step;
        // Signed arithmetic lets a negative stride step back from the top row towards the start of
        // the buffer.
        const std::uint8_t* row = locked.data() + static_cast<std::int64_t>(layout.topRow) + frameRow * layout.stride;
        jint* out = output.data() + static_cast<std::size_t>(j) * grid.width;
        for (std::uint32_t k = 0; k < grid.width; ++k) {
            const std::size_t column = crop.left + static_cast<std::size_t>(k) * grid.step;
            std::uint32_t word;
            // Copied rather than read through a pointer, as nothing here makes the stride a
            // multiple of 4.
            std::memcpy(&word, row + column * bytesPerPixel, sizeof word);
            out[k] = opaque(word);
        }
    }
}

}  // namespace tavimero
