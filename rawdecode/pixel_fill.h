// Turns a developed 16-bit linear RGB image into 0xFFRRGGBB display pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tavimero {

// Stored rows that are made as they are asked for instead of lying in memory.
class RowSource {
public:
    // The stored rows first to first + count - 1, each of the image's width × pixelStride
    // samples, one after another; valid until the next call.
    virtual const std::uint16_t* rows(int first, int count) = 0;

protected:
    ~RowSource() = default;
};

// A developed image as stored, and the picture that it shows: LibRaw's `flip` turns the
// stored image into the upright picture. Picture pixel (row, column) is the stored pixel
// that LibRaw's own bitmap takes it from: rows and columns swapped when flip has bit 4,
// then the stored rows counted from the bottom with bit 2, the columns from the right with
// bit 1. The picture is height × width when bit 4 is set, width × height otherwise.
struct LinearImage {
    const std::uint16_t* samples;  // stored rows from the top, no row gaps; R, G, B first in each pixel
    int width;                     // of the stored image
    int height;
    int pixelStride = 3;  // samples per pixel: 3 in LibRaw's bitmap, 4 in its working image
    int flip = 0;
    RowSource* source = nullptr;  // when set, the rows come from it and `samples` is not read

    // The stored rows first to first + count - 1, one after another.
    const std::uint16_t* storedRows(int first, int count) const {
        if (source != nullptr) return source->rows(first, count);
        return samples + static_cast<std::size_t>(first) * width * pixelStride;
    }

    int pictureWidth() const { return flip & 4 ? height : width; }
    int pictureHeight() const { return flip & 4 ? width : height; }
};

// Fills outWidth × outHeight pixels of the picture, rows from the top, each from the
// factor × factor block of the picture at its place: at factor 1 straight through the sRGB
// table, above it the block's average encoded exactly. A block that would reach past the
// picture (a side raised to 1 while the factor exceeds it) is cut at the picture's edge and
// averaged over the samples it covers; the picture's last rows and columns that make no
// whole block are not read.
//
// The stored image is read a band of stored rows at a time (at most 16 rows of a taller
// block at once), each row from its start, whatever the flip; each row is asked for once.
// When flip is 0 and the image lies in memory, `out` may start where the samples start,
// the pixels written over the image's own storage: each pixel (4 bytes at 4i) is stored after the samples that it
// needs have been read, and no later pixel needs a sample in the bytes stored before it.
void fillPixels(const LinearImage& image, int factor, int outWidth, int outHeight, std::span<std::int32_t> out);

}  // namespace tavimero
