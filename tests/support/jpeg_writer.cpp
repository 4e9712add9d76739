// A baseline JPEG of one grey: a single component, unit quantisation, and blocks that
// carry only their DC term, so the whole picture is one DC difference followed by zeros.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <stdexcept>
#include <vector>

#include "dng_writer.h"

namespace tavimero::fixture {

namespace {

struct HuffmanCode {
    std::uint16_t bits = 0;
    int length = 0;
};

// The DC luminance table of the JPEG standard's examples: categories 0 to 11.
constexpr std::array<std::uint8_t, 16> dcCodeCounts = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 12> dcSymbols = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Every block ends right after its DC term, so end-of-block is the only AC symbol.
constexpr std::array<std::uint8_t, 16> acCodeCounts = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t endOfBlock = 0x00;

// Canonical codes in symbol order, as a decoder rebuilds them from the counts.
template <std::size_t N>
std::array<HuffmanCode, N> canonicalCodes(const std::array<std::uint8_t, 16>& counts) {
    std::array<HuffmanCode, N> codes{};
    std::uint16_t code = 0;
    std::size_t symbol = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < counts[length - 1]; ++i) codes[symbol++] = {code++, length};
        code <<= 1;
    }
    return codes;
}

class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void put(std::uint32_t bits, int length) {
        for (int i = length - 1; i >= 0; --i) {
            byte_ = static_cast<std::uint8_t>(byte_ << 1 | (bits >> i & 1));
            if (++filled_ == 8) emit();
        }
    }
    void put(HuffmanCode code) { put(code.bits, code.length); }

    // Pads the last byte with ones, as the standard asks.
    void flush() {
        while (filled_ != 0) put(1, 1);
    }

private:
    void emit() {
        out_.push_back(byte_);
        if (byte_ == 0xFF) out_.push_back(0x00);  // stuffed, so it cannot read as a marker
        byte_ = 0;
        filled_ = 0;
    }
    std::vector<std::uint8_t>& out_;
    std::uint8_t byte_ = 0;
    int filled_ = 0;
};

void marker(std::vector<std::uint8_t>& out, std::uint8_t code) {
    out.push_back(0xFF);
    out.push_back(code);
}

void append(std::vector<std::uint8_t>& out, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) out.push_back(b);
}

void appendU16BigEndian(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void huffmanTable(std::vector<std::uint8_t>& out, std::uint8_t classAndId, const std::array<std::uint8_t, 16>& counts,
                  const std::uint8_t* symbols, std::size_t symbolCount) {
    marker(out, 0xC4);
    appendU16BigEndian(out, static_cast<std::uint16_t>(2 + 1 + 16 + symbolCount));
    out.push_back(classAndId);
    out.insert(out.end(), counts.begin(), counts.end());
    out.insert(out.end(), symbols, symbols + symbolCount);
}

int magnitudeCategory(int value) {
    int category = 0;
    for (int magnitude = std::abs(value); magnitude != 0; magnitude >>= 1) ++category;
    return category;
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

    const auto dcCodes = canonicalCodes<dcSymbols.size()>(dcCodeCounts);
    const HuffmanCode endOfBlockCode = canonicalCodes<1>(acCodeCounts)[0];
    // A flat block of value v has the DC coefficient 8 × (v − 128); each later block
    // repeats it, a difference of 0.
    const int firstDifference = 8 * (static_cast<int>(grey) - 128);
    const long long blocks = static_cast<long long>((width + 7) / 8) * ((height + 7) / 8);
    BitWriter bits(out);
    for (long long block = 0; block < blocks; ++block) {
        const int difference = block == 0 ? firstDifference : 0;
        const int category = magnitudeCategory(difference);
        bits.put(dcCodes[category]);
        if (category != 0) {
            // Negative differences are sent as their one's complement in `category` bits.
            const int payload = difference < 0 ? difference - 1 : difference;
            bits.put(static_cast<std::uint32_t>(payload) & ((1u << category) - 1), category);
        }
        bits.put(endOfBlockCode);
    }
    bits.flush();
    marker(out, 0xD9);
    return out;
}

}  // namespace tavimero::fixture
