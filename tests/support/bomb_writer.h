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
    // one lossless-JPEG strip whose Huffman table has no codes: LibRaw reads every
    // difference as 0 without consuming a bit
    EmptyHuffman,
};

inline constexpr BombCoding allBombCodings[] = {BombCoding::Uncompressed, BombCoding::DeflateFloat,
                                                BombCoding::LossyJpeg, BombCoding::EmptyHuffman};

const char* nameOf(BombCoding coding);

// A bomb of width × height raw pixels (sides 22 to 65535) and exactly fileBytes bytes.
// Throws std::invalid_argument when its own bytes do not fit in fileBytes.
std::vector<std::uint8_t> writeBomb(BombCoding coding, int width, int height, std::size_t fileBytes);

}  // namespace tavimero::fixture
