// Decompression bombs for the tests of the resource budget: DNG files that claim a large
// raw picture while holding the data of one small tile at most, padded with zeros to the
// length that puts them where the test wants them against the budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavimero::fixture {

// How the bomb claims its pixels.
enum class BombCoding {
    Uncompressed,  // one strip of 16-bit samples, cut short by the end of the file
    DeflateFloat,  // every tile the same flat deflated floating-point tile
    LossyJpeg,     // every tile the same flat baseline JPEG tile
    // every tile the same lossless-JPEG tile, whose header is as costly as LibRaw lets one
    // be: 4 Huffman tables of 2^16 entries to build, and nearly 64 KiB of markers to read
    LosslessJpeg,
    // one lossless-JPEG strip whose Huffman table has no codes: LibRaw reads every
    // difference as 0 without consuming a bit
    EmptyHuffman,
};

const char* nameOf(BombCoding coding);

// A bomb of width × height raw pixels (sides 22 to 65535) and exactly fileBytes bytes; the
// tiled codings cut it into square tiles of that side (a multiple of 16). Throws
// std::invalid_argument when its own bytes do not fit in fileBytes.
std::vector<std::uint8_t> writeBomb(BombCoding coding, int width, int height, std::size_t fileBytes,
                                    int tileSide = 512);

// An empty-Huffman bomb whose lossless-JPEG frame claims frameWidth × frameHeight pixels,
// more or fewer than the picture's.
std::vector<std::uint8_t> writeFrameBomb(int width, int height, int frameWidth, int frameHeight, std::size_t fileBytes);

}  // namespace tavimero::fixture
