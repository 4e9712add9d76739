#include "jpeg_coding.h"

#include <cstdlib>

namespace tavimero::fixture {

std::vector<HuffmanCode> canonicalCodes(const std::array<std::uint8_t, 16>& counts) {
    std::vector<HuffmanCode> codes;
    std::uint16_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < counts[length - 1]; ++i) codes.push_back({code++, length});
        code <<= 1;
    }
    return codes;
}

int magnitudeCategory(int value) {
    int category = 0;
    for (int magnitude = std::abs(value); magnitude != 0; magnitude >>= 1) ++category;
    return category;
}

void BitWriter::put(std::uint32_t bits, int length) {
    for (int i = length - 1; i >= 0; --i) {
        byte_ = static_cast<std::uint8_t>(byte_ << 1 | (bits >> i & 1));
        if (++filled_ == 8) emit();
    }
}

void BitWriter::putDifference(int difference, HuffmanCode code, int category) {
    put(code);
    if (category == 0 || category == 16) return;
    const int payload = difference < 0 ? difference - 1 : difference;
    put(static_cast<std::uint32_t>(payload) & ((1u << category) - 1), category);
}

void BitWriter::flush() {
    while (filled_ != 0) put(1, 1);
}

void BitWriter::emit() {
    out_.push_back(byte_);
    if (stuffing_ && byte_ == 0xFF) out_.push_back(0x00);  // stuffed, so it cannot read as a marker
    byte_ = 0;
    filled_ = 0;
}

void marker(std::vector<std::uint8_t>& out, std::uint8_t code) {
    out.push_back(0xFF);
    out.push_back(code);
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

}  // namespace tavimero::fixture
