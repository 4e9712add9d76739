// The pieces of JPEG's Huffman coding that the fixture writers share: canonical codes,
// the bit writer with byte stuffing, markers and table segments.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavimero::fixture {

struct HuffmanCode {
    std::uint16_t bits = 0;
    int length = 0;
};

// Canonical codes in the order of the table's symbols, as a decoder rebuilds them from
// the counts of codes of each length 1 to 16.
std::vector<HuffmanCode> canonicalCodes(const std::array<std::uint8_t, 16>& counts);

// The bit length of a difference's magnitude: its category.
int magnitudeCategory(int value);

class BitWriter {
public:
    // stuffing false: every byte as it is, for the makers' codings that have no markers.
    explicit BitWriter(std::vector<std::uint8_t>& out, bool stuffing = true) : out_(out), stuffing_(stuffing) {}

    void put(std::uint32_t bits, int length);
    void put(HuffmanCode code) { put(code.bits, code.length); }
    // A difference of its category: the code, then negative differences as their one's
    // complement in `category` bits (none for categories 0 and 16).
    void putDifference(int difference, HuffmanCode code, int category);

    // Pads the last byte with ones, as the standard asks.
    void flush();

private:
    void emit();
    std::vector<std::uint8_t>& out_;
    bool stuffing_;
    std::uint8_t byte_ = 0;
    int filled_ = 0;
};

void marker(std::vector<std::uint8_t>& out, std::uint8_t code);
void appendU16BigEndian(std::vector<std::uint8_t>& out, std::uint16_t value);
// A DHT segment of one table.
void huffmanTable(std::vector<std::uint8_t>& out, std::uint8_t classAndId, const std::array<std::uint8_t, 16>& counts,
                  const std::uint8_t* symbols, std::size_t symbolCount);

}  // namespace tavimero::fixture
