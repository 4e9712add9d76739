// The loaders of uncompressed and packed data that copy whole rows (uncompressed and packed
// DNGs, striped and tiled; LibRaw's packed_load_raw) against LibRaw's own sample-by-sample
// loops (the option LIBRAW_RAWOPTIONS_SAMPLE_COPIES_OF_LIBRAW): every file, unpacked both
// ways from memory, must give the same result of unpack, the same raw data and the same
// report of damaged data. The files: the fixtures, the camera samples, the hostile files and
// the regression corpus; tables of written files (each sample depth, strips and tiles that
// reach past the picture, one and three samples a pixel, a linearisation curve, every
// packing of packed_load_raw that a TIFF's tags choose), whole and cut short.
#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_set.h"
#include "heap_fill.h"
#include "raw_calls.h"
#include "tiff_directory.h"
#include "tiff_tags.h"
#include "unpack_both_ways.h"

namespace tavimero::testing {
namespace {

using fixture::TiffDirectory;

Unpacked expectSameUnpack(const std::vector<std::uint8_t>& file) {
    return tavimero::testing::expectSameUnpack(file, LIBRAW_RAWOPTIONS_SAMPLE_COPIES_OF_LIBRAW);
}

TEST(RowCopies, EveryFixtureSampleHostileFileAndRegressionFileUnpacksAsWithLibRawsCopies) {
    forEveryStoredFile([](const std::vector<std::uint8_t>& file) { expectSameUnpack(file); });
}

// Noise over the whole range of `bits`, with runs of 0 and of the largest value.
std::uint16_t noiseSample(std::size_t i, int bits) {
    std::uint32_t h = static_cast<std::uint32_t>(i) * 0x9E3779B1u;
    h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12;
    const std::uint32_t top = (1u << bits) - 1;
    switch (h % 7) {
        case 0: return 0;
        case 1: return static_cast<std::uint16_t>(top);
        default: return static_cast<std::uint16_t>((h >> 8) & top);
    }
}

// Samples packed most significant bit first, each row from a byte boundary, as DNG stores
// samples of fewer than 16 bits; 16-bit samples little-endian.
void appendRow(std::vector<std::uint8_t>& out, const std::uint16_t* samples, std::size_t count, int bits) {
    if (bits == 16) {
        for (std::size_t i = 0; i < count; ++i) fixture::appendU16(out, samples[i]);
        return;
    }
    std::uint32_t buffer = 0;
    int held = 0;
    for (std::size_t i = 0; i < count; ++i) {
        buffer = buffer << bits | samples[i];
        for (held += bits; held >= 8; held -= 8) out.push_back(static_cast<std::uint8_t>(buffer >> (held - 8)));
    }
    if (held > 0) out.push_back(static_cast<std::uint8_t>(buffer << (8 - held)));
}

struct DngCase {
    int bits, samplesPerPixel;  // 1: a Bayer picture; 3: linear RGB
    int width, height;
    int tileWidth, tileHeight;  // 0: one strip
    bool linearised;            // a LinearizationTable: samples through a curve
    std::size_t cutBytes;       // taken off the end of the file
};

std::string describe(const DngCase& c) {
    std::ostringstream out;
    out << c.bits << " bits, " << c.samplesPerPixel << " samples a pixel, " << c.width << " x " << c.height;
    if (c.tileWidth > 0) out << " in tiles of " << c.tileWidth << " x " << c.tileHeight;
    if (c.linearised) out << ", linearised";
    if (c.cutBytes > 0) out << ", cut by " << c.cutBytes << " bytes";
    return out.str();
}

// The picture's samples, pixel by pixel, row by row.
std::vector<std::uint16_t> dngSamples(const DngCase& c) {
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(c.width) * c.height * c.samplesPerPixel);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = noiseSample(i, c.bits);
    return samples;
}

// A curve that no sample value keeps.
std::vector<std::uint16_t> linearisation(int bits) {
    std::vector<std::uint16_t> table(std::size_t{1} << bits);
    for (std::size_t v = 0; v < table.size(); ++v) table[v] = static_cast<std::uint16_t>((v * 7 + 3) % 60000);
    return table;
}

// An uncompressed DNG (compression 1) of the case's samples, in one strip or in tiles,
// whose parts beyond the picture repeat its last column and row.
std::vector<std::uint8_t> writeUncompressedDng(const DngCase& c) {
    const auto samples = dngSamples(c);
    const int spp = c.samplesPerPixel;
    std::vector<std::vector<std::uint8_t>> pieces;
    const int tw = c.tileWidth > 0 ? c.tileWidth : c.width, th = c.tileWidth > 0 ? c.tileHeight : c.height;
    for (int top = 0; top < c.height; top += th)
        for (int left = 0; left < c.width; left += tw) {
            std::vector<std::uint8_t> piece;
            std::vector<std::uint16_t> row(static_cast<std::size_t>(tw) * spp);
            for (int y = top; y < top + th; ++y) {
                for (int x = 0; x < tw; ++x)
                    for (int s = 0; s < spp; ++s)
                        row[static_cast<std::size_t>(x) * spp + s] =
                            samples[(static_cast<std::size_t>(std::min(y, c.height - 1)) * c.width +
                                     std::min(left + x, c.width - 1)) * spp + s];
                appendRow(piece, row.data(), row.size(), c.bits);
            }
            pieces.push_back(piece);
        }
    TiffDirectory ifd;
    ifd.longs(fixture::tagNewSubfileType, {0});
    ifd.longs(fixture::tagImageWidth, {static_cast<std::uint32_t>(c.width)});
    ifd.longs(fixture::tagImageLength, {static_cast<std::uint32_t>(c.height)});
    ifd.shorts(fixture::tagBitsPerSample, std::vector<std::uint16_t>(spp, static_cast<std::uint16_t>(c.bits)));
    ifd.shorts(fixture::tagCompression, {1});
    ifd.shorts(fixture::tagPhotometric, {static_cast<std::uint16_t>(spp == 1 ? 32803 : 34892)});
    ifd.ascii(fixture::tagMake, "Motorola");
    ifd.ascii(fixture::tagModel, "PIXL");
    ifd.shorts(fixture::tagSamplesPerPixel, {static_cast<std::uint16_t>(spp)});
    ifd.shorts(fixture::tagPlanarConfiguration, {1});
    std::vector<std::uint32_t> counts, offsets(pieces.size(), 0);
    for (const auto& piece : pieces) counts.push_back(static_cast<std::uint32_t>(piece.size()));
    const std::uint16_t offsetTag = c.tileWidth > 0 ? fixture::tagTileOffsets : fixture::tagStripOffsets;
    if (c.tileWidth > 0) {
        ifd.longs(fixture::tagTileWidth, {static_cast<std::uint32_t>(tw)});
        ifd.longs(fixture::tagTileLength, {static_cast<std::uint32_t>(th)});
        ifd.longs(fixture::tagTileByteCounts, counts);
    } else {
        ifd.longs(fixture::tagRowsPerStrip, {static_cast<std::uint32_t>(c.height)});
        ifd.longs(fixture::tagStripByteCounts, counts);
    }
    ifd.longs(offsetTag, offsets);
    if (spp == 1) {
        ifd.shorts(fixture::tagCfaRepeatPatternDim, {2, 2});
        ifd.bytes(fixture::tagCfaPattern, {0, 1, 1, 2});
    }
    ifd.bytes(fixture::tagDngVersion, {1, 4, 0, 0});
    ifd.bytes(fixture::tagDngBackwardVersion, {1, 1, 0, 0});
    ifd.ascii(fixture::tagUniqueCameraModel, "Motorola PIXL");
    constexpr std::uint16_t tagLinearizationTable = 50712;
    if (c.linearised) ifd.shorts(tagLinearizationTable, linearisation(c.bits));
    ifd.longs(fixture::tagWhiteLevel, {c.linearised ? 60000u : (1u << c.bits) - 1});
    ifd.rationals(fixture::tagAsShotNeutral, {0.5, 1.0, 0.625});

    std::uint32_t at = static_cast<std::uint32_t>(8 + ifd.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        offsets[i] = at;
        at += static_cast<std::uint32_t>(pieces[i].size() + (pieces[i].size() & 1));
    }
    ifd.longs(offsetTag, offsets);
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0};
    fixture::appendU32(out, 8);
    ifd.appendTo(out, 0);
    for (const auto& piece : pieces) {
        out.insert(out.end(), piece.begin(), piece.end());
        if (piece.size() & 1) out.push_back(0);
    }
    out.resize(out.size() - std::min(c.cutBytes, out.size()));
    return out;
}

TEST(RowCopies, WrittenUncompressedAndPackedDngsUnpackAsWithLibRawsCopies) {
    const DngCase cases[] = {
        // One strip: every depth, widths whose rows end inside a byte.
        {16, 1, 64, 40, 0, 0, false, 0},
        {8, 1, 61, 37, 0, 0, false, 0},
        {10, 1, 63, 30, 0, 0, false, 0},
        {12, 1, 65, 31, 0, 0, false, 0},
        {14, 1, 67, 29, 0, 0, false, 0},
        {13, 1, 45, 33, 0, 0, false, 0},
        {1, 1, 72, 24, 0, 0, false, 0},
        // Through a curve.
        {12, 1, 64, 32, 0, 0, true, 0},
        {16, 1, 48, 32, 0, 0, true, 0},
        // Tiles that reach past the right and bottom edges.
        {16, 1, 70, 50, 32, 16, false, 0},
        {12, 1, 70, 50, 32, 16, false, 0},
        {14, 1, 100, 40, 48, 32, true, 0},
        // Linear RGB: three samples a pixel, into LibRaw's four-sample image.
        {16, 3, 40, 30, 0, 0, false, 0},
        {12, 3, 41, 30, 0, 0, false, 0},
        {16, 3, 40, 30, 16, 16, false, 0},
        // Cut short: the last rows meet the end of the data (a row of 16-bit samples of a
        // strip is 128 bytes here, a packed 12-bit one 98; a tile's row 48).
        {16, 1, 64, 40, 0, 0, false, 300},
        {12, 1, 65, 31, 0, 0, false, 1},
        {12, 1, 65, 31, 0, 0, false, 250},
        {12, 1, 70, 50, 32, 16, false, 760},  // into the last tile's two rows within the picture
        {12, 3, 41, 30, 0, 0, false, 77},
    };
    for (const DngCase& c : cases) {
        SCOPED_TRACE(describe(c));
        const Unpacked ours = expectSameUnpack(writeUncompressedDng(c));
        ASSERT_TRUE(ours.opened);
        // (LibRaw names the tiled loader, which it calls from there, by the striped one.)
        EXPECT_EQ(ours.decoder, "packed_dng_load_raw()");
        if (c.cutBytes > 0) {
            EXPECT_TRUE(ours.status != LIBRAW_SUCCESS || !ours.dataErrors.empty())
                << "the cut did not reach the samples";
            continue;
        }
        EXPECT_EQ(ours.status, LIBRAW_SUCCESS);
        // And both gave the written samples back (through the curve), each pixel's in its
        // place: one a pixel in the raw image, three of four in the four-sample image.
        auto expected = dngSamples(c);
        if (c.linearised) {
            const auto curve = linearisation(c.bits);
            for (auto& s : expected) s = curve[s];
        }
        if (c.samplesPerPixel == 3) {
            std::vector<std::uint16_t> four;
            for (std::size_t i = 0; i < expected.size(); i += 3)
                four.insert(four.end(), {expected[i], expected[i + 1], expected[i + 2], 0});
            expected = four;
        }
        EXPECT_EQ(firstDifference(ours.raw, expected), "");
    }
}

// A TIFF that is no DNG, of one sample a pixel, whose raw strip LibRaw reads with
// packed_load_raw or unpacked_load_raw; the tags choose the packing (load_flags): the byte
// order of the words packed_load_raw fills its bit buffer with, a padding byte after every
// ten samples, the rows of the two halves interlaced, neighbouring samples swapped; for
// unpacked_load_raw the shift of 16-bit containers and their byte order.
struct PackedCase {
    const char* why;
    const char* make;
    int compression, photometric, bits;
    int width, height;
    // The strip's length as a multiple of width x height: numerator / denominator.
    int numerator, denominator;
    std::size_t extraBytes, cutBytes;
    // Not noise bytes but 16-bit samples below 2^14, but for two beyond (in rows 7 and 20),
    // which LibRaw reports: rows that shift whole and rows that take its loop.
    bool fourteenBitSamples = false;
};

std::vector<std::uint8_t> writePackedTiff(const PackedCase& c) {
    const std::size_t dataBytes =
        static_cast<std::size_t>(c.width) * c.height * c.numerator / c.denominator + c.extraBytes;
    TiffDirectory ifd;
    ifd.longs(fixture::tagNewSubfileType, {0});
    ifd.longs(fixture::tagImageWidth, {static_cast<std::uint32_t>(c.width)});
    ifd.longs(fixture::tagImageLength, {static_cast<std::uint32_t>(c.height)});
    ifd.shorts(fixture::tagBitsPerSample, {static_cast<std::uint16_t>(c.bits)});
    ifd.shorts(fixture::tagCompression, {static_cast<std::uint16_t>(c.compression)});
    ifd.shorts(fixture::tagPhotometric, {static_cast<std::uint16_t>(c.photometric)});
    ifd.ascii(fixture::tagMake, c.make);
    ifd.ascii(fixture::tagModel, "Packed Test");
    ifd.longs(fixture::tagStripOffsets, {0});
    ifd.shorts(fixture::tagSamplesPerPixel, {1});
    ifd.longs(fixture::tagRowsPerStrip, {static_cast<std::uint32_t>(c.height)});
    ifd.longs(fixture::tagStripByteCounts, {static_cast<std::uint32_t>(dataBytes - c.extraBytes)});
    ifd.longs(fixture::tagStripOffsets, {static_cast<std::uint32_t>(8 + ifd.size())});
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0};
    fixture::appendU32(out, 8);
    ifd.appendTo(out, 0);
    if (c.fourteenBitSamples)
        for (std::size_t i = 0; i < dataBytes / 2; ++i) {
            std::uint16_t sample = noiseSample(i, 14);
            if (i == 7u * c.width + 3 || i == 20u * c.width + c.width - 1) sample |= 0x8000;
            fixture::appendU16(out, sample);
        }
    else
        for (std::size_t i = 0; i < dataBytes; ++i) out.push_back(static_cast<std::uint8_t>(noiseSample(i, 8)));
    out.resize(out.size() - std::min(c.cutBytes, out.size()));
    return out;
}

TEST(RowCopies, WrittenPackedTiffsOfEveryPackingUnpackAsWithLibRawsCopies) {
    const PackedCase cases[] = {
        {"bytes most significant first", "Tavimero", 1, 32803, 12, 200, 60, 3, 2, 0, 0},
        {"an odd width", "Tavimero", 1, 32803, 12, 201, 61, 3, 2, 0, 0},
        {"32-bit little-endian words (Olympus)", "OLYMPUS", 1, 32803, 12, 200, 60, 3, 2, 0, 0},
        {"halves interlaced (photometric 2)", "Tavimero", 1, 2, 12, 200, 60, 3, 2, 4096, 0},
        {"a padding byte after every ten samples (32769)", "Tavimero", 32769, 32803, 12, 200, 60, 8, 5, 64, 0},
        {"24-bit words, neighbours swapped (32767)", "Tavimero", 32767, 32803, 12, 200, 60, 3, 2, 64, 0},
        {"24-bit words, padding, neighbours swapped (a 12-bit strip of 16 bits for 10)", "Tavimero", 1, 32803, 16,
         200, 60, 8, 5, 0, 0},
        {"cut short in the last row", "Tavimero", 1, 32803, 12, 200, 60, 3, 2, 0, 100},
        {"cut short by rows", "OLYMPUS", 1, 32803, 12, 200, 60, 3, 2, 0, 3000},
        {"padded, cut short", "Tavimero", 32769, 32803, 12, 200, 60, 8, 5, 0, 700},
    };
    for (const PackedCase& c : cases) {
        SCOPED_TRACE(c.why);
        const Unpacked ours = expectSameUnpack(writePackedTiff(c));
        ASSERT_TRUE(ours.opened);
        EXPECT_EQ(ours.decoder, "packed_load_raw()");
        // A row that runs out of data takes what the stream gives past its end; LibRaw
        // refuses the file only at the start of a row past the end (and reports a padding
        // byte that is no zero).
        if (c.cutBytes > 0) continue;
        EXPECT_EQ(ours.status, LIBRAW_SUCCESS);
        bool anyNonZero = false;
        for (const std::uint16_t s : ours.raw) anyNonZero = anyNonZero || s != 0;
        EXPECT_TRUE(anyNonZero);
    }
}

TEST(RowCopies, WrittenUnpackedTiffsUnpackAsWithLibRawsCopies) {
    const PackedCase cases[] = {
        {"14 bits in 16, two samples beyond", "Tavimero", 1, 32803, 14, 200, 60, 2, 1, 0, 0, true},
        {"14 bits in 16 (Sony), two samples beyond", "SONY", 1, 32803, 16, 200, 60, 2, 1, 0, 0, true},
        {"12 bits at the top of 16, big-endian (34713)", "Tavimero", 34713, 32803, 12, 200, 60, 2, 1, 0, 0},
        {"14 bits in 16, cut short", "Tavimero", 1, 32803, 14, 200, 60, 2, 1, 0, 5000, true},
    };
    for (const PackedCase& c : cases) {
        SCOPED_TRACE(c.why);
        const Unpacked ours = expectSameUnpack(writePackedTiff(c));
        ASSERT_TRUE(ours.opened);
        EXPECT_EQ(ours.decoder, "unpacked_load_raw()");
        if (c.cutBytes > 0) continue;
        EXPECT_EQ(ours.status, LIBRAW_SUCCESS);
        if (c.fourteenBitSamples) {
            EXPECT_FALSE(ours.dataErrors.empty()) << "the samples beyond were not reported";
        }
    }
}

}  // namespace
}  // namespace tavimero::testing
