#include "lossless_jpeg.h"

#include <array>
#include <bit>
#include <cstddef>
#include <stdexcept>

#include "jpeg_coding.h"

namespace tavimero::fixture {

namespace {

// Difference categories 0 to 16: the bit length of the difference's magnitude.
constexpr int categories = 17;
constexpr int components = 2;

// The JPEG differences of the tile in coding order, per T.81 H.1: the first pixel of the
// tile predicts from 2^(precision-1), the rest of the first row from the left (Ra), the
// first pixel of every later row from the one above (Rb), all others from the left.
// Differences are taken modulo 2^16, as the decoder adds them.
std::vector<int> differences(const std::vector<std::uint16_t>& samples, int width, int height, int precision) {
    std::vector<int> out(samples.size());
    const int jpegWidth = width / components;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < jpegWidth; ++x) {
            for (int c = 0; c < components; ++c) {
                const std::size_t at = static_cast<std::size_t>(y) * width + x * components + c;
                int prediction;
                if (x > 0)
                    prediction = samples[at - components];
                else if (y > 0)
                    prediction = samples[at - width];
                else
                    prediction = 1 << (precision - 1);
                int difference = (samples[at] - prediction) & 0xFFFF;
                if (difference >= 0x8000) difference -= 0x10000;
                out[at] = difference;
            }
        }
    }
    return out;
}

struct HuffmanTable {
    std::array<std::uint8_t, 16> counts{};  // codes of each length 1 to 16
    std::vector<std::uint8_t> symbols;      // by code length, then by value
    std::array<HuffmanCode, categories> code{};
};

// The optimal code lengths for the frequencies, limited to 16 bits, as T.81 Annex K.2
// builds them (with a reserved symbol so that no code is all ones), then the canonical
// codes of Annex C.
HuffmanTable optimalTable(std::array<long, categories> frequency) {
    constexpr int reserved = categories;  // the extra symbol
    std::array<long, categories + 1> freq{};
    for (int i = 0; i < categories; ++i) freq[i] = frequency[i];
    freq[reserved] = 1;
    std::array<int, categories + 1> codeSize{}, others{};
    others.fill(-1);
    for (;;) {
        int c1 = -1, c2 = -1;
        long v1 = 0, v2 = 0;
        for (int i = 0; i <= reserved; ++i) {
            if (freq[i] == 0) continue;
            if (c1 < 0 || freq[i] <= v1) {
                c2 = c1, v2 = v1;
                c1 = i, v1 = freq[i];
            } else if (c2 < 0 || freq[i] <= v2) {
                c2 = i, v2 = freq[i];
            }
        }
        if (c2 < 0) break;
        freq[c1] += freq[c2];
        freq[c2] = 0;
        ++codeSize[c1];
        while (others[c1] >= 0) ++codeSize[c1 = others[c1]];
        others[c1] = c2;
        ++codeSize[c2];
        while (others[c2] >= 0) ++codeSize[c2 = others[c2]];
    }
    std::array<int, 33> bits{};
    for (int i = 0; i <= reserved; ++i)
        if (codeSize[i] > 0) ++bits[codeSize[i]];
    for (int i = 32; i > 16; --i) {
        while (bits[i] > 0) {
            int j = i - 2;
            while (bits[j] == 0) --j;
            bits[i] -= 2;
            ++bits[i - 1];
            bits[j + 1] += 2;
            --bits[j];
        }
    }
    int longest = 16;
    while (bits[longest] == 0) --longest;
    --bits[longest];  // the reserved symbol's code

    HuffmanTable table;
    for (int len = 1; len <= 16; ++len) table.counts[len - 1] = static_cast<std::uint8_t>(bits[len]);
    // Symbols in order of their first lengths, then of value.
    for (int len = 1; len <= 32; ++len)
        for (int i = 0; i < categories; ++i)
            if (codeSize[i] == len) table.symbols.push_back(static_cast<std::uint8_t>(i));
    const std::vector<HuffmanCode> codes = canonicalCodes(table.counts);
    table.symbols.resize(codes.size());
    for (std::size_t k = 0; k < codes.size(); ++k) table.code[table.symbols[k]] = codes[k];
    return table;
}

void segment(std::vector<std::uint8_t>& out, std::uint8_t code, const std::vector<std::uint8_t>& body) {
    marker(out, code);
    appendU16BigEndian(out, static_cast<std::uint16_t>(body.size() + 2));
    out.insert(out.end(), body.begin(), body.end());
}

}  // namespace

std::vector<std::uint8_t> losslessJpegTile(const std::vector<std::uint16_t>& samples, int width, int height,
                                           int precision) {
    if (width < 2 || width % 2 != 0 || height < 1 || width > 65535 * 2 || height > 65535 ||
        samples.size() != static_cast<std::size_t>(width) * height || precision < 2 || precision > 16)
        throw std::invalid_argument("lossless JPEG tile size");
    for (std::uint16_t sample : samples)
        if (sample >> precision) throw std::invalid_argument("sample above the precision");

    const std::vector<int> diffs = differences(samples, width, height, precision);
    std::array<long, categories> frequency{};
    for (int d : diffs) ++frequency[magnitudeCategory(d)];
    const HuffmanTable table = optimalTable(frequency);

    std::vector<std::uint8_t> out;
    out.reserve(samples.size() + 1024);
    marker(out, 0xD8);  // SOI
    huffmanTable(out, 0x00, table.counts, table.symbols.data(), table.symbols.size());  // DC class, table 0
    const int jpegWidth = width / components;
    segment(out, 0xC3,
            {static_cast<std::uint8_t>(precision), static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
             static_cast<std::uint8_t>(jpegWidth >> 8), static_cast<std::uint8_t>(jpegWidth), components,  //
             1, 0x11, 0, 2, 0x11, 0});  // components 1 and 2, sampling 1 × 1, no quantisation table
    // Both components on table 0, predictor 1 (Ra), no point transform.
    segment(out, 0xDA, {components, 1, 0x00, 2, 0x00, 1, 0, 0});
    BitWriter bits(out);
    for (int d : diffs) {
        const int category = magnitudeCategory(d);
        bits.putDifference(d, table.code[category], category);
    }
    bits.flush();
    marker(out, 0xD9);  // EOI
    return out;
}

}  // namespace tavimero::fixture
