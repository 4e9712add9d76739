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
// Tiles of the tiled bombs: one of them is compressed, and every tile entry points at it.
constexpr int tileSide = 512;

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

// A lossless JPEG of one 16-bit component, width × height, whose Huffman table has no
// codes, with no entropy-coded data behind its scan header.
std::vector<std::uint8_t> emptyHuffmanJpeg(int width, int height) {
    std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x13, 0x00};  // SOI, DHT: DC table 0
    jpeg.insert(jpeg.end(), 16, 0);                                               // no code of any length
    jpeg.insert(jpeg.end(), {0xFF, 0xC3, 0x00, 0x0B, 16});                        // SOF3, 16-bit precision
    for (int side : {height, width}) {
        jpeg.push_back(static_cast<std::uint8_t>(side >> 8));
        jpeg.push_back(static_cast<std::uint8_t>(side));
    }
    jpeg.insert(jpeg.end(), {1, 1, 0x11, 0});                                     // one component
    jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 1, 0, 0});      // SOS, predictor 1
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

const char* nameOf(BombCoding coding) {
    switch (coding) {
        case BombCoding::Uncompressed: return "uncompressed";
        case BombCoding::DeflateFloat: return "deflate-float";
        case BombCoding::LossyJpeg: return "lossy-jpeg";
        case BombCoding::EmptyHuffman: return "empty-huffman";
    }
    return "?";
}

std::vector<std::uint8_t> writeBomb(BombCoding coding, int width, int height, std::size_t fileBytes) {
    if (width < 22 || height < 22 || width > 65535 || height > 65535) throw std::invalid_argument("bomb size out of range");
    std::vector<std::uint8_t> file;
    const bool tiled = coding == BombCoding::DeflateFloat || coding == BombCoding::LossyJpeg;
    if (tiled) {
        file = writeDng(flatGrey(tileSide, coding == BombCoding::DeflateFloat ? RawCoding::DeflateFloat : RawCoding::LossyJpeg));
    } else {
        file = writeDng(flatGrey(64, RawCoding::Uncompressed));
    }
    FirstDirectory ifd(file);
    ifd.set(tagImageWidth, static_cast<std::uint32_t>(width));
    ifd.set(tagImageLength, static_cast<std::uint32_t>(height));
    switch (coding) {
        case BombCoding::Uncompressed:
            ifd.set(tagRowsPerStrip, static_cast<std::uint32_t>(height));
            ifd.set(tagStripByteCounts, static_cast<std::uint32_t>(std::min<std::uint64_t>(2ULL * width * height, 0xFFFFFFFF)));
            break;
        case BombCoding::DeflateFloat:
        case BombCoding::LossyJpeg: {
            const auto tiles = static_cast<std::uint32_t>(((width + tileSide - 1) / tileSide) *
                                                          ((height + tileSide - 1) / tileSide));
            const std::uint32_t offset = ifd.first(tagTileOffsets), bytes = ifd.first(tagTileByteCounts);
            ifd.setRepeated(tagTileOffsets, offset, tiles);
            ifd.setRepeated(tagTileByteCounts, bytes, tiles);
            break;
        }
        case BombCoding::EmptyHuffman: {
            const std::vector<std::uint8_t> jpeg = emptyHuffmanJpeg(width, height);
            const auto at = static_cast<std::uint32_t>(file.size());
            file.insert(file.end(), jpeg.begin(), jpeg.end());
            ifd.set(tagCompression, compressionLosslessJpeg);
            ifd.set(tagStripOffsets, at);
            ifd.set(tagRowsPerStrip, static_cast<std::uint32_t>(height));
            ifd.set(tagStripByteCounts, static_cast<std::uint32_t>(jpeg.size()));
            break;
        }
    }
    if (file.size() > fileBytes) throw std::invalid_argument("the bomb does not fit in that many bytes");
    file.resize(fileBytes);
    return file;
}

}  // namespace tavimero::fixture
