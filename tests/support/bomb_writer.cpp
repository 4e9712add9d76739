#include "bomb_writer.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <stdexcept>
#include <string>

#include "dng_writer.h"
#include "iso_media.h"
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

    // The entry of that tag given another tag, one that LibRaw does not know: as if the
    // file did not hold it.
    void hide(std::uint16_t tag) { writeU16(file_, entryOf(tag), 0xFFFE); }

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
std::vector<std::uint8_t> losslessJpeg(int width, int height, bool costlyHeader, std::uint8_t precision = 16,
                                       std::uint8_t pointTransform = 0) {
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
        0xFF, 0xC3, 0x00, 0x0B, precision,                                   // SOF3
        high(height), low(height), high(width), low(width), 1, 1, 0x11, 0,  // one component
        0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 1, 0, pointTransform,           // SOS, predictor 1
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
std::vector<std::uint8_t> losslessStrip(int width, int height, int frameWidth, int frameHeight,
                                        std::uint8_t precision = 16, std::uint8_t pointTransform = 0) {
    std::vector<std::uint8_t> file = claiming(width, height, flatGrey(64, RawCoding::Uncompressed));
    const std::vector<std::uint8_t> jpeg = losslessJpeg(frameWidth, frameHeight, false, precision, pointTransform);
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

namespace tavimero::fixture {

namespace {

constexpr std::uint16_t tagExifIfd = 0x8769, tagInteropIfd = 0xA005, tagOpcodeList2 = 0xC741;
// An entry that LibRaw's EXIF parse reads and ignores: a SHORT of a tag it does not know.
constexpr std::uint16_t tagUnknown = 0x9999;
constexpr int maxEntriesPerDirectory = 500;  // LibRaw reads no TIFF directory of more than 512
constexpr int maxDirectories = 10;           // nor more than 10 of them

void appendEntry(std::vector<std::uint8_t>& out, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                 std::uint32_t value) {
    appendU16(out, tag);
    appendU16(out, type);
    appendU32(out, count);
    appendU32(out, value);
}

// A directory of `entries` entries of one tag, each a LONG of `value` (a SHORT of 0 for
// the unknown tag), followed by the offset `next`.
void appendDirectory(std::vector<std::uint8_t>& out, int entries, std::uint16_t tag, std::uint32_t value,
                     std::uint32_t next = 0) {
    appendU16(out, static_cast<std::uint16_t>(entries));
    for (int i = 0; i < entries; ++i) {
        if (tag == tagUnknown)
            appendEntry(out, tag, typeShort, 1, 0);
        else
            appendEntry(out, tag, typeLong, 1, value);
    }
    appendU32(out, next);
}

std::size_t directoryBytes(int entries) { return 2 + 12 * static_cast<std::size_t>(entries) + 4; }

void checkEntries(int entries) {
    if (entries < 1 || entries > 0xFFFF) throw std::invalid_argument("a directory holds 1 to 65535 entries");
}

std::vector<std::uint8_t> tiffHeader() {
    std::vector<std::uint8_t> out;
    appendU16(out, 0x4949);
    appendU16(out, 42);
    appendU32(out, 8);
    return out;
}

}  // namespace

std::vector<std::uint8_t> writeExifFanOut(int pointers, int entries, bool distinctOffsets) {
    checkEntries(entries);
    if (pointers < 1 || pointers > maxEntriesPerDirectory * maxDirectories)
        throw std::invalid_argument("up to 5000 pointers");
    const int directories = (pointers + maxEntriesPerDirectory - 1) / maxEntriesPerDirectory;
    std::size_t exifAt = 8;
    for (int d = 0; d < directories; ++d)
        exifAt += directoryBytes(std::min(maxEntriesPerDirectory, pointers - d * maxEntriesPerDirectory));
    std::vector<std::uint8_t> out = tiffHeader();
    for (int d = 0, pointer = 0; d < directories; ++d) {
        const int here = std::min(maxEntriesPerDirectory, pointers - d * maxEntriesPerDirectory);
        const std::size_t next = d + 1 < directories ? out.size() + directoryBytes(here) : 0;
        appendU16(out, static_cast<std::uint16_t>(here));
        for (int i = 0; i < here; ++i, ++pointer) {
            const std::size_t target = distinctOffsets ? exifAt + 2 + 12 * static_cast<std::size_t>(pointer % entries) : exifAt;
            appendEntry(out, tagExifIfd, typeLong, 1, static_cast<std::uint32_t>(target));
        }
        appendU32(out, static_cast<std::uint32_t>(next));
    }
    appendDirectory(out, entries, tagUnknown, 0);
    // Zeros behind it, so that every directory that a pointer leads into lies in the file
    // (LibRaw gives up on one that runs past the end).
    if (distinctOffsets) out.resize(exifAt + directoryBytes(entries) + 12 * std::size_t{tagUnknown} + 16);
    return out;
}

std::vector<std::uint8_t> writeInteropFanOut(int pointers, int entries) {
    checkEntries(pointers);
    checkEntries(entries);
    std::vector<std::uint8_t> out = tiffHeader();
    const std::size_t exifAt = 8 + directoryBytes(1), interopAt = exifAt + directoryBytes(pointers);
    appendDirectory(out, 1, tagExifIfd, static_cast<std::uint32_t>(exifAt));
    appendDirectory(out, pointers, tagInteropIfd, static_cast<std::uint32_t>(interopAt));
    appendDirectory(out, entries, tagUnknown, 0);
    return out;
}

std::vector<std::uint8_t> writeSelfInteropExif(int entries) {
    checkEntries(entries);
    std::vector<std::uint8_t> out = tiffHeader();
    const std::size_t exifAt = 8 + directoryBytes(1);
    appendDirectory(out, 1, tagExifIfd, static_cast<std::uint32_t>(exifAt));
    appendDirectory(out, entries, tagInteropIfd, static_cast<std::uint32_t>(exifAt));
    return out;
}

std::vector<std::uint8_t> writeOpcodeCountBomb(std::uint32_t opcodes) {
    DngOptions options = flatGrey(64, RawCoding::LossyJpeg);
    options.height = 48;
    options.tileHeight = 48;
    // The list's count, big-endian as DNG opcode lists are, in the entry itself.
    options.byteTags.push_back({tagOpcodeList2,
                                {static_cast<std::uint8_t>(opcodes >> 24), static_cast<std::uint8_t>(opcodes >> 16),
                                 static_cast<std::uint8_t>(opcodes >> 8), static_cast<std::uint8_t>(opcodes)}});
    return writeDng(options);
}

std::vector<std::uint8_t> writeLayeredPreviewBomb(std::uint32_t width, std::uint32_t height) {
    DngOptions options = flatGrey(64, RawCoding::Uncompressed);
    options.height = 48;
    options.preview = PreviewKind::Bitmap;
    options.previewWidth = options.previewHeight = 8;
    std::vector<std::uint8_t> file = writeDng(options);
    FirstDirectory ifd(file);
    ifd.set(tagImageWidth, width);
    ifd.set(tagImageLength, height);
    ifd.set(tagCompression, 0);
    return file;
}

std::vector<std::uint8_t> writePhaseOne(const PhaseOneOptions& options) {
    checkSides(options.width, options.height);
    const auto width = static_cast<std::uint32_t>(options.width), height = static_cast<std::uint32_t>(options.height);
    struct Entry {
        std::uint32_t tag, length, data;
    };
    // The header: "IIII", the "Raw" mark, then the directory's offset.
    std::vector<std::uint8_t> out = {'I', 'I', 'I', 'I', 0, 'w', 'a', 'R'};
    appendU32(out, 16);
    appendU32(out, 0);
    constexpr std::uint32_t entryCount = 11;
    const std::uint32_t metaAt = 16 + 8 + 16 * entryCount;
    // The calibration block: byte order, its directory's offset, and an entry count with no
    // entries behind it.
    // The entries' one table: a curve's four coefficients, or a flat field's grid and values.
    const std::uint32_t flatFieldValues = 65535 * 2;
    const std::uint32_t tableBytes = options.flatFieldEntries != 0 ? 16 + 2 * flatFieldValues : 16;
    const std::uint32_t tableEntries = options.curveEntries + options.flatFieldEntries;
    const std::uint32_t metaBytes = 20 + 12 * tableEntries + tableBytes;
    // A body serial number: without one LibRaw looks for it among the calibration entries,
    // and gives up on the file when there are more than it reads.
    const std::uint32_t serialAt = metaAt + metaBytes, serialBytes = 8;
    const std::uint32_t stripsAt = serialAt + serialBytes;
    const std::uint32_t dataAt = options.compressed ? stripsAt + 4 * height : stripsAt;
    // Every compressed row reads the same bits: zeros (lengths from the first codes) or,
    // for unset lengths, two 1 bits first. 64 zero bits more than a row of 16-bit
    // differences takes keep each row within them.
    const std::uint32_t rowBytes = options.compressed ? (width / 8 * 140 + 64) / 8 + 8 : 2 * width * height;
    const Entry entries[entryCount] = {
        {0x108, 4, width},  {0x109, 4, height}, {0x10a, 4, 0},  {0x10b, 4, 0},
        {0x10c, 4, width},  {0x10d, 4, height}, {0x10e, 4, options.compressed ? 3u : 0u},
        {0x10f, rowBytes, dataAt}, {0x110, metaBytes, metaAt}, {0x21c, 4, stripsAt}, {0x102, serialBytes, serialAt},
    };
    appendU32(out, entryCount);
    appendU32(out, 0);
    for (const Entry& entry : entries) {
        appendU32(out, entry.tag);
        appendU32(out, 1);  // the type, which these tags' readers ignore
        appendU32(out, entry.length);
        appendU32(out, entry.data);
    }
    out.insert(out.end(), {'I', 'I', 0, 0, 0, 0, 0, 0});
    appendU32(out, 12);
    appendU32(out, options.correctionEntries != 0 ? options.correctionEntries : tableEntries);
    appendU32(out, 0);
    for (std::uint32_t i = 0; i < tableEntries; ++i) {
        appendU32(out, i < options.curveEntries ? 0x41a : 0x410);
        appendU32(out, tableBytes);
        appendU32(out, metaBytes - tableBytes);  // the table, from the block's start
    }
    if (options.flatFieldEntries != 0) {
        // The grid: from column 0, row 0, 65535 x 65534 pixels in cells of 1 x 32767.
        for (const std::uint16_t value : {0, 0, 65535, 65534, 1, 32767, 0, 0}) appendU16(out, value);
        out.resize(out.size() + 2 * flatFieldValues, 0);
    } else {
        out.resize(out.size() + 16);  // four coefficients of 0: the curve adds nothing
    }
    out.insert(out.end(), {'T', 'V', '0', '0', '0', '0', '1', 0});
    if (options.compressed) {
        for (std::uint32_t row = 0; row < height; ++row) appendU32(out, 0);
        const std::size_t at = out.size();
        out.resize(at + rowBytes);
        if (options.lengthsUnset) out[at + 3] = 0xC0;  // the first word's top bits, little-endian
    } else {
        for (std::uint32_t i = 0; i < width * height; ++i) appendU16(out, static_cast<std::uint16_t>(0x1000 + (i & 0xFFF)));
    }
    if (options.cutBytes > out.size() - dataAt) throw std::invalid_argument("cut past the picture");
    out.resize(out.size() - options.cutBytes);
    return out;
}

std::vector<std::uint8_t> writeCr3SampleTableBomb(int tables) {
    if (tables < 1) throw std::invalid_argument("at least one table");
    std::vector<std::uint8_t> sampleTables;
    for (int i = 0; i < tables; ++i) {
        std::vector<std::uint8_t> content;
        appendU32BigEndian(content, 0);        // version and flags
        appendU32BigEndian(content, 0);        // no common size: a size for each sample
        appendU32BigEndian(content, 1000000);  // samples
        const std::vector<std::uint8_t> table = atom("stsz", content);
        sampleTables.insert(sampleTables.end(), table.begin(), table.end());
    }
    std::vector<std::uint8_t> fileType = {'c', 'r', 'x', ' ', 0, 0, 0, 1, 'c', 'r', 'x', ' ', 'i', 's', 'o', 'm'};
    std::vector<std::uint8_t> out = atom("ftyp", fileType);
    const std::vector<std::uint8_t> movie = atom("moov", atom("trak", atom("mdia", atom("minf", atom("stbl", sampleTables)))));
    out.insert(out.end(), movie.begin(), movie.end());
    return out;
}

}  // namespace tavimero::fixture

namespace tavimero::fixture {

namespace {

constexpr std::uint16_t typeAscii = 2, typeUndefined = 7;
constexpr std::uint16_t tagMakerNote = 0x927C, tagOpcodeList1 = 0xC740, tagXmp = 0x02BC;

// A little-endian TIFF laid out by hand: entries that point where the bomb wants them.
struct Layout {
    std::vector<std::uint8_t> out = tiffHeader();

    std::uint32_t at() const { return static_cast<std::uint32_t>(out.size()); }
    void align() {
        if (out.size() & 1) out.push_back(0);
    }
    // A directory of entries given as (tag, type, count, value).
    void directory(const std::vector<std::array<std::uint32_t, 4>>& entries, std::uint32_t next = 0) {
        appendU16(out, static_cast<std::uint16_t>(entries.size()));
        for (const auto& e : entries)
            appendEntry(out, static_cast<std::uint16_t>(e[0]), static_cast<std::uint16_t>(e[1]), e[2], e[3]);
        appendU32(out, next);
    }
    void text(const char* value) {
        for (const char* c = value; *c != 0; ++c) out.push_back(static_cast<std::uint8_t>(*c));
        out.push_back(0);
        align();
    }
};

std::uint32_t textLength(const char* value) { return static_cast<std::uint32_t>(std::char_traits<char>::length(value) + 1); }

// IFD 0 of a camera's file: its make and model, and the EXIF directory's offset, which
// follows the two texts.
void cameraDirectory(Layout& file, const char* make, const char* model, std::uint32_t& exifAt) {
    const std::uint32_t makeAt = file.at() + 2 + 3 * 12 + 4;
    const std::uint32_t modelAt = makeAt + ((textLength(make) + 1) & ~1u);
    exifAt = modelAt + ((textLength(model) + 1) & ~1u);
    file.directory({{tagMake, typeAscii, textLength(make), makeAt},
                    {tagModel, typeAscii, textLength(model), modelAt},
                    {tagExifIfd, typeLong, 1, exifAt}});
    file.text(make);
    file.text(model);
}

std::vector<std::uint8_t> exactly(std::vector<std::uint8_t> file, std::size_t fileBytes) {
    if (file.size() > fileBytes) throw std::invalid_argument("the bomb does not fit in that many bytes");
    file.resize(fileBytes);
    return file;
}

std::uint32_t atMost(std::uint64_t value, std::uint64_t limit) { return static_cast<std::uint32_t>(std::min(value, limit)); }

}  // namespace

std::vector<std::uint8_t> writeNikonShotInfoBomb(std::size_t fileBytes, bool pastTheEnd, int pointers, int pairs) {
    if (pointers < 1 || pointers > 0xFFFF || pairs < 1 || pairs > 500) throw std::invalid_argument("1 to 500 pairs");
    Layout file;
    std::uint32_t exifAt = 0;
    cameraDirectory(file, "NIKON CORPORATION", "NIKON D800", exifAt);
    const std::uint32_t makernoteAt = exifAt + 2 + 12 * static_cast<std::uint32_t>(pointers) + 4;
    // "Nikon", version 2, then a TIFF header of its own: the makernote's offsets count from it.
    const std::uint32_t base = makernoteAt + 10, directoryAt = base + 8;
    const std::uint32_t shotInfoAt = directoryAt + 2 + 12 * 2 * static_cast<std::uint32_t>(pairs) + 4;
    const std::uint64_t length = pastTheEnd ? 2 * std::uint64_t{fileBytes} - shotInfoAt - 1 : fileBytes - shotInfoAt;
    std::vector<std::array<std::uint32_t, 4>> exif(static_cast<std::size_t>(pointers),
                                                    {tagMakerNote, typeUndefined, 16, makernoteAt});
    file.directory(exif);
    const std::uint8_t header[] = {'N', 'i', 'k', 'o', 'n', 0, 2, 0, 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    file.out.insert(file.out.end(), std::begin(header), std::end(header));
    std::vector<std::array<std::uint32_t, 4>> note;
    for (int i = 0; i < pairs; ++i) {
        note.push_back({0x0091, typeUndefined, atMost(length, 0xFFFFFFFF), shotInfoAt - base});
        note.push_back({0x00A7, typeUndefined, 4, 0});
    }
    file.directory(note);
    file.text("0208");
    return exactly(std::move(file.out), fileBytes);
}

std::vector<std::uint8_t> writeSonySrfBomb(std::size_t fileBytes) {
    Layout file;
    std::uint32_t exifAt = 0;
    cameraDirectory(file, "SONY", "DSC-F828", exifAt);
    // The SRF block: SRF0 of no entries, then where SRF1 starts, the block itself, so
    // that LibRaw decrypts from its start to the master key at 0x310c0.
    const std::uint32_t blockAt = exifAt;
    appendU16(file.out, 0);
    appendU32(file.out, blockAt);
    appendU16(file.out, 0);
    const std::uint32_t directoryAt = file.at();
    const std::uint32_t keyAt = 0x310C0;
    const std::uint32_t length = fileBytes > keyAt + 16 ? atMost(fileBytes - blockAt, 0xFFFFF) : keyAt + 16 - blockAt;
    const auto entries = static_cast<std::uint32_t>(std::min<std::size_t>(0xFFFF, (fileBytes - directoryAt - 6) / 12));
    std::vector<std::array<std::uint32_t, 4>> exif(entries, {tagMakerNote, typeUndefined, length, blockAt});
    // IFD 0 points at this directory, not at the block before it.
    writeU32(file.out, 8 + 2 + 2 * 12 + 8, directoryAt);
    file.directory(exif);
    return exactly(std::move(file.out), fileBytes);
}

std::vector<std::uint8_t> writeSonyTableBomb(std::size_t fileBytes, bool inTheFile, int pointers) {
    constexpr int tables = 999;
    static constexpr std::uint16_t tags[] = {0x9400, 0x9050, 0x9402, 0x9403, 0x9406, 0x940C, 0x940E, 0x2010, 0x0116};
    Layout file;
    std::uint32_t exifAt = 0;
    cameraDirectory(file, "SONY", "ILCE-7M3", exifAt);
    const std::uint32_t makernoteAt = exifAt + 2 + 12 * static_cast<std::uint32_t>(pointers) + 4;
    std::vector<std::array<std::uint32_t, 4>> exif(static_cast<std::size_t>(pointers),
                                                    {tagMakerNote, typeUndefined, 16, makernoteAt});
    file.directory(exif);
    // LibRaw reads no table that claims more than twice the file from its data on.
    const std::uint32_t tableAt = inTheFile ? 8 : static_cast<std::uint32_t>(fileBytes - 8);
    // LibRaw reads no table longer than its 16-bit length holds, nor (mended) one that runs
    // past the end of the file.
    const std::uint32_t length =
        inTheFile ? atMost(fileBytes - tableAt, 0xFFFF) : atMost(2 * std::uint64_t{fileBytes} - tableAt - 1, 255999);
    // The body's model id first (347, the ILCE-7M3's): LibRaw then works on each table as
    // it reads it, and frees it, instead of keeping it for later.
    std::vector<std::array<std::uint32_t, 4>> note = {{0xB001, typeShort, 1, 347}};
    for (int i = 1; i < tables; ++i) note.push_back({tags[i % std::size(tags)], typeUndefined, length, tableAt});
    file.directory(note);
    return exactly(std::move(file.out), fileBytes);
}

std::vector<std::uint8_t> writeRepeatedBlockBomb(std::size_t fileBytes, int count, std::uint32_t claimed) {
    if (count < 1 || count > maxEntriesPerDirectory) throw std::invalid_argument("1 to 500 entries");
    std::vector<std::uint8_t> file = writeDng(flatGrey(64, RawCoding::Uncompressed));
    if (file.size() & 1) file.push_back(0);
    // IFD 0's next-directory offset, after its last entry, leads to the second directory.
    const std::uint32_t first = readU32(file, 4);
    const std::size_t next = first + 2 + 12 * std::size_t{readU16(file, first)};
    writeU32(file, next, static_cast<std::uint32_t>(file.size()));
    constexpr std::uint32_t from = 8;
    // LibRaw copies no opcode list of 4 MiB or more, and none that claims more than twice
    // the file from its data on.
    const std::uint32_t length =
        claimed != 0 ? claimed : atMost(2 * std::uint64_t{fileBytes} - from - 1, (4u << 20) - 1);
    std::vector<std::array<std::uint32_t, 4>> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back({i % 2 == 0 ? tagOpcodeList1 : tagXmp, i % 2 == 0 ? typeUndefined : 1u, length, from});
    Layout second;
    second.out = std::move(file);
    second.directory(entries);
    return exactly(std::move(second.out), fileBytes);
}

std::vector<std::uint8_t> writePointTransformPastPrecision() { return losslessStrip(64, 48, 64, 48, 2, 15); }

std::vector<std::uint8_t> writeBitsPerSample(std::uint16_t bits) {
    DngOptions options = flatGrey(32, RawCoding::Uncompressed);
    std::vector<std::uint8_t> file = writeDng(options);
    FirstDirectory ifd(file);
    ifd.set(tagBitsPerSample, bits);
    // Without a white level, LibRaw takes the largest value of that many bits.
    ifd.hide(tagWhiteLevel);
    return file;
}

}  // namespace tavimero::fixture
