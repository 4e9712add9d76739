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

// T.81's predictors from the sample to the left (a), above (b) and above left (c).
int predict(int predictor, int a, int b, int c) {
    switch (predictor) {
        case 1: return a;
        case 2: return b;
        case 3: return c;
        case 4: return a + b - c;
        case 5: return a + ((b - c) >> 1);
        case 6: return b + ((a - c) >> 1);
        default: return (a + b) >> 1;
    }
}

// The JPEG differences of the frame in coding order, per T.81 H.1 (see losslessJpeg).
// Differences are taken modulo 2^16, as the decoder adds them.
std::vector<int> differences(const std::vector<std::uint16_t>& samples, int width, int height, int precision,
                             const LosslessJpegLayout& layout) {
    std::vector<int> out(samples.size());
    const int components = layout.components;
    const int jpegWidth = width / components;
    for (int y = 0; y < height; ++y) {
        bool fromTheLeft = y == 0;  // the rest of this row predicts from the left
        for (int x = 0; x < jpegWidth; ++x) {
            const long pixel = static_cast<long>(y) * jpegWidth + x;
            const bool restart = layout.restartInterval > 0 && pixel % layout.restartInterval == 0;
            if (restart) fromTheLeft = true;
            for (int c = 0; c < components; ++c) {
                const std::size_t at = static_cast<std::size_t>(y) * width + x * components + c;
                int prediction;
                if (restart || (y == 0 && x == 0))
                    prediction = 1 << (precision - 1);
                else if (fromTheLeft && x > 0)
                    prediction = samples[at - components];
                else if (x == 0)
                    prediction = samples[at - width];
                else
                    prediction = predict(layout.predictor, samples[at - components], samples[at - width],
                                         samples[at - width - components]);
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
    if (width % 2 != 0) throw std::invalid_argument("lossless JPEG tile size");
    return losslessJpeg(samples, width, height, precision, LosslessJpegLayout{});
}

std::vector<std::uint8_t> losslessJpeg(const std::vector<std::uint16_t>& samples, int width, int height,
                                       int precision, const LosslessJpegLayout& layout) {
    const int components = layout.components;
    if (components < 1 || components > 4 || layout.predictor < 1 || layout.predictor > 7 ||
        layout.restartInterval < 0 || layout.restartInterval > 65535)
        throw std::invalid_argument("lossless JPEG layout");
    if (width < components || width % components != 0 || height < 1 || width > 65535 * components ||
        height > 65535 || samples.size() != static_cast<std::size_t>(width) * height || precision < 2 ||
        precision > 16)
        throw std::invalid_argument("lossless JPEG tile size");
    for (std::uint16_t sample : samples)
        if (sample >> precision) throw std::invalid_argument("sample above the precision");

    const std::vector<int> diffs = differences(samples, width, height, precision, layout);
    const int tables = layout.tablePerComponent ? components : 1;
    std::vector<HuffmanTable> table;
    for (int t = 0; t < tables; ++t) {
        std::array<long, categories> frequency{};
        for (std::size_t i = 0; i < diffs.size(); ++i)
            if (tables == 1 || static_cast<int>(i % components) == t) ++frequency[magnitudeCategory(diffs[i])];
        table.push_back(optimalTable(frequency));
    }

    std::vector<std::uint8_t> out;
    out.reserve(samples.size() * 2 + 1024);
    marker(out, 0xD8);  // SOI
    for (int t = 0; t < tables; ++t)  // DC class, table t
        huffmanTable(out, static_cast<std::uint8_t>(t), table[t].counts, table[t].symbols.data(),
                     table[t].symbols.size());
    const int jpegWidth = width / components;
    std::vector<std::uint8_t> frame = {static_cast<std::uint8_t>(precision), static_cast<std::uint8_t>(height >> 8),
                                       static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(jpegWidth >> 8),
                                       static_cast<std::uint8_t>(jpegWidth), static_cast<std::uint8_t>(components)};
    std::vector<std::uint8_t> scan = {static_cast<std::uint8_t>(components)};
    for (int c = 0; c < components; ++c) {
        // Component c + 1, sampling 1 × 1, no quantisation table; its table in the scan.
        frame.insert(frame.end(), {static_cast<std::uint8_t>(c + 1), 0x11, 0});
        scan.insert(scan.end(), {static_cast<std::uint8_t>(c + 1), static_cast<std::uint8_t>((tables > 1 ? c : 0) << 4)});
    }
    scan.insert(scan.end(), {static_cast<std::uint8_t>(layout.predictor), 0, 0});  // no point transform
    segment(out, 0xC3, frame);
    if (layout.restartInterval > 0)
        segment(out, 0xDD, {static_cast<std::uint8_t>(layout.restartInterval >> 8),
                            static_cast<std::uint8_t>(layout.restartInterval)});
    segment(out, 0xDA, scan);
    BitWriter bits(out);
    const long pixels = static_cast<long>(jpegWidth) * height;
    int restarts = 0;
    for (std::size_t i = 0; i < diffs.size(); ++i) {
        const long pixel = static_cast<long>(i / components);
        if (i % components == 0 && pixel > 0 && layout.restartInterval > 0 && pixel % layout.restartInterval == 0 &&
            pixel < pixels) {
            bits.flush();
            marker(out, static_cast<std::uint8_t>(0xD0 + restarts++ % 8));  // RSTn
        }
        const HuffmanTable& t = table[tables > 1 ? i % components : 0];
        const int category = magnitudeCategory(diffs[i]);
        bits.putDifference(diffs[i], t.code[category], category);
    }
    bits.flush();
    marker(out, 0xD9);  // EOI
    return out;
}

}  // namespace tavimero::fixture
