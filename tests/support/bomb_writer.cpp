#include "bomb_writer.h"

#include <algorithm>
#include <stdexcept>

#include "dng_writer.h"
#include "tiff_directory.h"
#include "tiff_tags.h"

namespace tavimero::fixture {

namespace {

constexpr std::uint16_t typeShort = 3, typeLong = 4;
constexpr std::uint16_t compressionLosslessJpeg = 7;

std::uint32_t readU16(const std::vector<std::uint8_t>& file, std::size_t at) { return file.at(at) | file.at(at + 1) << 8; }
std::uint32_t readU32(const std::vector<std::uint8_t>& file, std::size_t at) {
    return readU16(file, at) | readU16(file, at + 2) << 16;
}
void writeU16(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t value) {
    file.at(at) = static_cast<std::uint8_t>(value);
    file.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}
void writeU32(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t value) {
    writeU16(file, at, value & 0xFFFF);
    writeU16(file, at + 2, value >> 16);
}

// Edits the entries of IFD 0 of a little-endian TIFF that the DNG writer made.
class FirstDirectory {
public:
    explicit FirstDirectory(std::vector<std::uint8_t>& file) : file_(file), ifd_(readU32(file, 4)) {}

    // A value of one SHORT or LONG, in the entry itself.
    void set(std::uint16_t tag, std::uint32_t value) {
        const std::size_t entry = entryOf(tag);
        if (readU32(file_, entry + 4) != 1) throw std::logic_error("not a single value");
        if (readU16(file_, entry + 2) == typeShort && value > 0xFFFF)
            throw std::invalid_argument("value out of a SHORT's range");
        writeU32(file_, entry + 8, value);  // little-endian: a SHORT's value comes first
    }

    std::uint32_t first(std::uint16_t tag) const {
        const std::size_t entry = entryOf(tag);
        return readU32(file_, entry + 4) == 1 ? readU32(file_, entry + 8) : readU32(file_, readU32(file_, entry + 8));
    }

    // count LONGs of one value, appended at the end of the file.
    void setRepeated(std::uint16_t tag, std::uint32_t value, std::uint32_t count) {
        const std::size_t entry = entryOf(tag);
        if (file_.size() & 1) file_.push_back(0);
        const auto at = static_cast<std::uint32_t>(file_.size());
        for (std::uint32_t i = 0; i < count; ++i) appendU32(file_, value);
        writeU16(file_, entry + 2, typeLong);
        writeU32(file_, entry + 4, count);
        if (count == 1)
            writeU32(file_, entry + 8, value);
        else
            writeU32(file_, entry + 8, at);
    }

private:
    std::size_t entryOf(std::uint16_t tag) const {
        const std::uint32_t count = readU16(file_, ifd_);
        for (std::size_t entry = ifd_ + 2; entry < ifd_ + 2 + 12 * count; entry += 12)
            if (readU16(file_, entry) == tag) return entry;
        throw std::logic_error("no such entry");
    }

    std::vector<std::uint8_t>& file_;
    std::uint32_t ifd_;
};

// A lossless JPEG of one 16-bit component, width × height, with no entropy-coded data
// behind its scan header. Its Huffman table has no codes; or the header is as costly as
// LibRaw lets one be: 4 tables of one 16-bit code each (2^16 entries to build for each)
// and an application marker that brings it to nearly 64 KiB.
std::vector<std::uint8_t> losslessJpeg(int width, int height, bool costlyHeader) {
    const auto high = [](std::size_t value) { return static_cast<std::uint8_t>(value >> 8); };
    const auto low = [](std::size_t value) { return static_cast<std::uint8_t>(value); };
    std::vector<std::uint8_t> tables;
    for (std::uint8_t table : {0x00, 0x01, 0x02, 0x03}) {
        tables.push_back(table);
        tables.insert(tables.end(), 15, 0);  // no code of 1 to 15 bits
        tables.push_back(costlyHeader ? 1 : 0);  // of 16 bits
        if (costlyHeader) tables.push_back(0);   // its difference: 0 bits long
        if (!costlyHeader) break;
    }
    std::vector<std::uint8_t> jpeg;
    jpeg.reserve(tables.size() + 4 * 0x10000);
    for (std::uint8_t byte : {std::uint8_t{0xFF}, std::uint8_t{0xD8}, std::uint8_t{0xFF}, std::uint8_t{0xC4},
                              high(tables.size() + 2), low(tables.size() + 2)})
        jpeg.push_back(byte);
    jpeg.insert(jpeg.end(), tables.begin(), tables.end());
    if (costlyHeader) {
        constexpr std::size_t appLength = 65000;
        for (std::uint8_t byte : {std::uint8_t{0xFF}, std::uint8_t{0xE1}, high(appLength), low(appLength)})
            jpeg.push_back(byte);
        jpeg.insert(jpeg.end(), appLength - 2, 0);
    }
    const std::vector<std::uint8_t> rest = {
        0xFF, 0xC3, 0x00, 0x0B, 16,                                          // SOF3, 16-bit precision
        high(height), low(height), high(width), low(width), 1, 1, 0x11, 0,  // one component
        0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 1, 0, 0,                         // SOS, predictor 1
    };
    jpeg.insert(jpeg.end(), rest.begin(), rest.end());
    return jpeg;
}

DngOptions flatGrey(int side, RawCoding coding) {
    DngOptions options;
    options.width = options.height = side;
    options.tileWidth = options.tileHeight = side;
    options.coding = coding;
    options.scene = [](int, int) { return LinearRgb{0.18, 0.18, 0.18}; };
    return options;
}

}  // namespace

void checkSides(int width, int height) {
    if (width < 22 || height < 22 || width > 65535 || height > 65535) throw std::invalid_argument("bomb size out of range");
}

// A base file of one strip or one tile, claiming width × height.
std::vector<std::uint8_t> claiming(int width, int height, const DngOptions& base) {
    std::vector<std::uint8_t> file = writeDng(base);
    FirstDirectory ifd(file);
    ifd.set(tagImageWidth, static_cast<std::uint32_t>(width));
    ifd.set(tagImageLength, static_cast<std::uint32_t>(height));
    return file;
}

std::vector<std::uint8_t> paddedTo(std::vector<std::uint8_t> file, std::size_t fileBytes) {
    if (file.size() > fileBytes) throw std::invalid_argument("the bomb does not fit in that many bytes");
    file.resize(fileBytes);
    return file;
}

// One lossless-JPEG strip of the uncompressed base, its frame frameWidth × frameHeight.
std::vector<std::uint8_t> losslessStrip(int width, int height, int frameWidth, int frameHeight) {
    std::vector<std::uint8_t> file = claiming(width, height, flatGrey(64, RawCoding::Uncompressed));
    const std::vector<std::uint8_t> jpeg = losslessJpeg(frameWidth, frameHeight, false);
    FirstDirectory ifd(file);
    const auto at = static_cast<std::uint32_t>(file.size());
    file.insert(file.end(), jpeg.begin(), jpeg.end());
    ifd.set(tagCompression, compressionLosslessJpeg);
    ifd.set(tagStripOffsets, at);
    ifd.set(tagRowsPerStrip, static_cast<std::uint32_t>(height));
    ifd.set(tagStripByteCounts, static_cast<std::uint32_t>(jpeg.size()));
    return file;
}

const char* nameOf(BombCoding coding) {
    switch (coding) {
        case BombCoding::Uncompressed: return "uncompressed";
        case BombCoding::DeflateFloat: return "deflate-float";
        case BombCoding::LossyJpeg: return "lossy-jpeg";
        case BombCoding::LosslessJpeg: return "lossless-jpeg";
        case BombCoding::EmptyHuffman: return "empty-huffman";
    }
    return "?";
}

std::vector<std::uint8_t> writeBomb(BombCoding coding, int width, int height, std::size_t fileBytes, int tileSide) {
    checkSides(width, height);
    if (coding == BombCoding::Uncompressed) {
        std::vector<std::uint8_t> file = claiming(width, height, flatGrey(64, RawCoding::Uncompressed));
        FirstDirectory ifd(file);
        ifd.set(tagRowsPerStrip, static_cast<std::uint32_t>(height));
        ifd.set(tagStripByteCounts,
                static_cast<std::uint32_t>(std::min<std::uint64_t>(2ULL * width * height, 0xFFFFFFFF)));
        return paddedTo(std::move(file), fileBytes);
    }
    if (coding == BombCoding::EmptyHuffman) return paddedTo(losslessStrip(width, height, width, height), fileBytes);

    // The tiled codings: of the tiles, one is compressed, and every tile entry points at it.
    const RawCoding base = coding == BombCoding::LossyJpeg ? RawCoding::LossyJpeg : RawCoding::DeflateFloat;
    std::vector<std::uint8_t> file = claiming(width, height, flatGrey(tileSide, base));
    FirstDirectory ifd(file);
    std::uint32_t offset = ifd.first(tagTileOffsets), bytes = ifd.first(tagTileByteCounts);
    if (coding == BombCoding::LosslessJpeg) {
        // The deflated base's CFA tile turned into a lossless-JPEG one.
        const std::vector<std::uint8_t> jpeg = losslessJpeg(tileSide, tileSide, true);
        offset = static_cast<std::uint32_t>(file.size());
        bytes = static_cast<std::uint32_t>(jpeg.size());
        file.insert(file.end(), jpeg.begin(), jpeg.end());
        ifd.set(tagCompression, compressionLosslessJpeg);
        ifd.set(tagBitsPerSample, 16);
        ifd.set(tagSampleFormat, 1);
        ifd.set(tagWhiteLevel, 65535);
    }
    const auto tiles =
        static_cast<std::uint32_t>(((width + tileSide - 1) / tileSide) * ((height + tileSide - 1) / tileSide));
    ifd.setRepeated(tagTileOffsets, offset, tiles);
    ifd.setRepeated(tagTileByteCounts, bytes, tiles);
    return paddedTo(std::move(file), fileBytes);
}

std::vector<std::uint8_t> writeFrameBomb(int width, int height, int frameWidth, int frameHeight, std::size_t fileBytes) {
    checkSides(width, height);
    checkSides(frameWidth, frameHeight);
    return paddedTo(losslessStrip(width, height, frameWidth, frameHeight), fileBytes);
}

}  // namespace tavimero::fixture
