// A baseline JPEG of one grey: a single component, unit quantisation, and blocks that
// carry only their DC term, so the whole picture is one DC difference followed by zeros.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <vector>

#include "dng_writer.h"
#include "jpeg_coding.h"

namespace tavimero::fixture {

namespace {

// The DC luminance table of the JPEG standard's examples: categories 0 to 11.
constexpr std::array<std::uint8_t, 16> dcCodeCounts = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 12> dcSymbols = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Every block ends right after its DC term, so end-of-block is the only AC symbol.
constexpr std::array<std::uint8_t, 16> acCodeCounts = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t endOfBlock = 0x00;

void append(std::vector<std::uint8_t>& out, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) out.push_back(b);
}

}  // namespace

std::vector<std::uint8_t> writeJpeg(int width, int height, std::uint8_t grey) {
    if (width < 1 || height < 1 || width > 65535 || height > 65535)
        throw std::invalid_argument("JPEG size out of range");
    std::vector<std::uint8_t> out;
    marker(out, 0xD8);

    // JFIF header: version 1.01, no density unit, aspect 1:1, no thumbnail.
    marker(out, 0xE0);
    append(out, {0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00});

    // Quantisation table 0, 8-bit, all ones: the DC term is stored exactly.
    marker(out, 0xDB);
    appendU16BigEndian(out, 2 + 1 + 64);
    out.push_back(0x00);
    out.insert(out.end(), 64, 1);

    // Baseline frame: 8-bit samples, one component (id 1, no subsampling, table 0).
    marker(out, 0xC0);
    appendU16BigEndian(out, 2 + 6 + 3);
    out.push_back(8);
    appendU16BigEndian(out, static_cast<std::uint16_t>(height));
    appendU16BigEndian(out, static_cast<std::uint16_t>(width));
    append(out, {1, 1, 0x11, 0});

    huffmanTable(out, 0x00, dcCodeCounts, dcSymbols.data(), dcSymbols.size());
    huffmanTable(out, 0x10, acCodeCounts, &endOfBlock, 1);

    // Scan: component 1 with DC table 0 and AC table 0, full spectral range.
    marker(out, 0xDA);
    appendU16BigEndian(out, 2 + 1 + 2 + 3);
    append(out, {1, 1, 0x00, 0, 63, 0});

    const auto dcCodes = canonicalCodes(dcCodeCounts);
    const HuffmanCode endOfBlockCode = canonicalCodes(acCodeCounts)[0];
    // A flat block of value v has the DC coefficient 8 × (v − 128); each later block
    // repeats it, a difference of 0.
    const int firstDifference = 8 * (static_cast<int>(grey) - 128);
    const long long blocks = static_cast<long long>((width + 7) / 8) * ((height + 7) / 8);
    BitWriter bits(out);
    for (long long block = 0; block < blocks; ++block) {
        const int difference = block == 0 ? firstDifference : 0;
        const int category = magnitudeCategory(difference);
        bits.putDifference(difference, dcCodes[category], category);
        bits.put(endOfBlockCode);
    }
    bits.flush();
    marker(out, 0xD9);
    return out;
}

}  // namespace tavimero::fixture
