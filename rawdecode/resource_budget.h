// Limits that keep a hostile RAW file from costing more than a real one could: LibRaw
// would otherwise develop any size that a header claims, whatever the file holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavimero {

// The pixel budget. Developing costs time and memory in proportion to the pixels LibRaw
// holds: at full size about 25 to 30 bytes and 0.05 to 0.1 s of CPU a megapixel (raw data,
// LibRaw's image, its bitmap, the result and the Java array), whatever the coding, since a
// compressed file expands to the same buffers. A file may cost 12 pixels for each of its
// bytes, and one of less than 1 MiB as many as a file of 1 MiB: 12 x 2^20 = 12,582,912
// pixels (4096 x 3072; a mosaic's count more, see developingPixels), which develop at full
// size within 2 s of CPU and 512 MiB. Real camera files hold at most 5.2 pixels a byte (the
// QuickTake 150); the largest sensors far less (151 megapixels in 75 to 150 MB,
// 400-megapixel multi-shot composites in gigabytes, 0.2 to 2 a byte); the iPhone's
// 12.2-megapixel DNG stripped of its pixel data, 190 a byte in 64 KB, falls under the floor.
// A decompression bomb claims hundreds to tens of thousands a byte.
inline constexpr std::uint64_t maxPixelsPerByte = 12;
inline constexpr std::size_t budgetFloorBytes = std::size_t{1} << 20;

// The pixels a file of that length may cost.
std::uint64_t pixelBudget(std::size_t fileBytes);

// Whether a raw picture is a colour filter array: a Bayer pattern (or another of LibRaw's
// 2 x 2 to 16 x 2 patterns), which it demosaics with AHD at full size, or Fujifilm's 6 x 6
// X-Trans, which it demosaics with its own three-pass interpolation.
enum class Mosaic : unsigned char { none, bayer, xtrans };

// What LibRaw reports of a file's picture before developing it.
struct RawLayout {
    unsigned rawWidth, rawHeight;
    // The size it develops to at full resolution.
    int developedWidth, developedHeight;
    // The tiles that hold the raw data; 0 or INT_MAX (and more) for none.
    unsigned tileWidth, tileLength;
    // A colour filter array that LibRaw demosaics at full size, and which.
    Mosaic mosaic = Mosaic::none;
};

// Developing a mosaic at full size (AHD) costs about twice the CPU of a picture that is
// already in colour, which takes more memory instead (three or four samples a raw pixel):
// its pixels count one and a half times. So a mosaic of 8,388,608 pixels (4096 x 2048) meets
// the floor, at about 1 s at full size under Wine, and one of 12.6 megapixels would take
// 1.5 to 2 s there.
inline constexpr std::uint64_t mosaicWeightTwice = 3;

// LibRaw's X-Trans interpolation costs 3.5 to 4.5 times AHD's CPU a pixel (a flat frame of
// 4608 x 1710 at full size 1.6 s against 0.46 s for the Bayer one, a 26-megapixel X-T30 II
// scene 9.1 s against 1.9 s for a 24-megapixel Bayer one): its pixels count three times, so
// the floor's X-Trans frame, 4.2 megapixels, develops in about 0.9 s. A 26-megapixel
// X-Trans file stays within from 6.7 MB: an eighth of its samples' 53 MB uncompressed.
inline constexpr std::uint64_t xtransWeightTwice = 6;

// A tile costs LibRaw more than its pixels: its compressed header is read (at most
// 64 KiB), its Huffman tables built (up to 4 of 2^16 entries for lossless JPEG) and its
// buffers allocated and cleared, for the costliest header about 0.2 ms under Wine, the
// time of some 2500 pixels at full size. It is counted as 4096; a real file's tiles of
// 256 x 256 pixels or more add 6 % at most (the stripped iPhone DNG's 64 tiles of
// 504 x 378 take it from 12.19 to 12.45 megapixels, under the floor's 12.58).
inline constexpr std::uint64_t pixelsPerTile = 4096;

// The pixels that developing costs: those of the raw picture, of the developed one or of
// the tiles, whichever is most (LibRaw stretches pictures of non-square pixels, by up to
// 10 times, and turns Fujifilm's diagonal sensors, both at full resolution, and decodes
// whole tiles, also where they reach past the picture), one and a half times for a Bayer
// mosaic and three times for an X-Trans one, and pixelsPerTile for each tile.
std::uint64_t developingPixels(const RawLayout& layout);

// A preview that LibRaw must build, from layers, 16-bit or packed samples or another
// coding (not a JPEG, which it copies as it stands), costs its pixels as developing does:
// LibRaw makes two buffers of its claimed size, up to 512 megapixels of 3 bytes each, from a
// few bytes of the file. It is built only when its width × height lies within the pixel
// budget of the file's length.
bool builtPreviewFits(std::uint64_t width, std::uint64_t height, std::size_t fileBytes);

// LibRaw's own limit on the buffers that hold the raw data (its default is 2048 MB). The
// largest sensors in cameras, 151 megapixels (Phase One IQ4), need 303 MB as Bayer data;
// 1024 MB also admits a 16-bit three-channel DNG of 178 megapixels.
inline constexpr unsigned rawMemoryLimitMb = 1024;

// LibRaw sizes its developed bitmap in 32-bit arithmetic: one of 2^31 bytes or more would be
// allocated short and written past. decode reads the pixels without that bitmap, yet refuses
// the same pictures, so that which files develop does not depend on the route. Whether a
// bitmap of that format stays below.
bool bitmapFits(int width, int height, int colors, int bitsPerSample);

}  // namespace tavimero
