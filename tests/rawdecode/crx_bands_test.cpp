// The decoder of lossless CRX tiles that the project compiles into LibRaw against LibRaw's
// own (crxDecodePlane; the option LIBRAW_RAWOPTIONS_CRX_OF_LIBRAW): every file, unpacked
// both ways from memory, must give the same result of unpack, the same raw data and the
// same report of damaged data. The files: the fixtures, the camera samples, the hostile files
// and the regression corpus; CR3 frames written to reach each of the coding's paths (runs in
// the first line and later ones, escapes, the smallest tiles, planes that run where the
// others do not, every layout of the planes in the mosaic); and damaged copies of a tiled CR3
// (cut short, bytes overwritten, band sizes claiming more than the streams hold).
#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cr3_writer.h"
#include "fixture_set.h"
#include "heap_fill.h"
#include "raw_calls.h"
#include "unpack_both_ways.h"

namespace tavimero::testing {
namespace {

Unpacked expectSameUnpack(const std::vector<std::uint8_t>& file) {
    return ::tavimero::testing::expectSameUnpack(file, LIBRAW_RAWOPTIONS_CRX_OF_LIBRAW);
}

TEST(CrxBands, EveryFixtureSampleHostileFileAndRegressionFileUnpacksAsWithLibRawsDecoder) {
    forEveryStoredFile([](const std::vector<std::uint8_t>& file) { expectSameUnpack(file); });
    for (const auto& fixture : fixture::cr3Claims(true)) {
        SCOPED_TRACE(fixture.name);
        expectSameUnpack(fixture.bytes());
    }
}

std::uint32_t hash(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u;
    h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12;
    return h;
}

fixture::Cr3Options frame(int width, int height, int tileWidth, int tileHeight,
                          std::function<std::uint16_t(int, int)> sample) {
    fixture::Cr3Options options = fixture::smallCr3(width, height, tileWidth, tileHeight);
    options.rawSample = std::move(sample);
    return options;
}

TEST(CrxBands, WrittenFramesUnpackAsWithLibRawsDecoderAndAsWritten) {
    struct Case {
        const char* name;
        fixture::Cr3Options options;
    };
    const Case cases[] = {
        {"the scene in one tile", frame(320, 200, 0, 0, {})},
        {"the scene in 3 x 2 tiles", frame(320, 200, 112, 120, {})},
        {"30 tiles of 44 x 44", frame(264, 220, 44, 44, {})},
        {"half the range everywhere: runs of whole lines", frame(96, 64, 0, 0, [](int, int) { return std::uint16_t{8192}; })},
        {"noise over the whole range: escapes", frame(128, 96, 0, 0, [](int x, int y) { return std::uint16_t(hash(x, y) & 0x3FFF); })},
        {"extremes alternating", frame(100, 60, 0, 0, [](int x, int y) { return std::uint16_t((x + y / 2) % 3 ? 0 : 16383); })},
        {"runs broken by single values", frame(150, 50, 0, 0, [](int x, int y) {
             return std::uint16_t(hash(x, y) % 23 == 0 ? 8192 + hash(x, y) % 64 : 8192);
         })},
        {"flat bands and steps in tiles", frame(200, 88, 78, 44, [](int x, int y) {
             return std::uint16_t(y < 30 ? 8192 : (x / 37 % 2 ? 1000 : 9000 + y));
         })},
        // Two planes decode side by side: one that runs all along beside one that never does,
        // and runs that end a line or stop one value before its end.
        {"a flat red plane beside noisy greens", frame(180, 64, 0, 0, [](int x, int y) {
             return std::uint16_t(x % 2 == 0 && y % 2 == 0 ? 8192 : hash(x, y) % 4096);
         })},
        {"runs to the end of the lines and to one before it", frame(120, 48, 0, 0, [](int x, int y) {
             const int column = x / 2;
             return std::uint16_t(column < 20 + y % 3 ? 9000 + hash(x, y) % 500 : (y % 2 ? 4000 : 12000));
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Unpacked ours = expectSameUnpack(fixture::writeCr3(c.options));
        EXPECT_EQ(ours.status, LIBRAW_SUCCESS);
        EXPECT_EQ(firstDifference(ours.raw, fixture::cr3Samples(c.options)), "");
    }
}

// The four layouts of the planes in the mosaic that a CR3's header may give (R G / G B and its
// mirrors): the decoder stores two planes' values together where their cells alternate.
TEST(CrxBands, EveryLayoutOfThePlanesUnpacksAsWithLibRawsDecoder) {
    std::vector<std::uint8_t> file = fixture::writeCr3(frame(264, 220, 88, 110, {}));
    const std::string box = "CMP1";
    const auto at = std::search(file.begin(), file.end(), box.begin(), box.end());
    ASSERT_NE(at, file.end());
    // The header's byte of planes (high half) and layout (low half), 25 bytes into CMP1's data.
    std::uint8_t& planesAndLayout = *(at + 4 + 25);
    ASSERT_EQ(planesAndLayout, 0x40);
    for (std::uint8_t layout = 0; layout < 4; ++layout) {
        SCOPED_TRACE("layout " + std::to_string(layout));
        planesAndLayout = static_cast<std::uint8_t>(0x40 | layout);
        const Unpacked ours = expectSameUnpack(file);
        EXPECT_EQ(ours.status, LIBRAW_SUCCESS);
    }
}

// Damage in the streams: the decoder must refuse every band whose values it cannot promise,
// and LibRaw's own then gives what it gives.
TEST(CrxBands, DamagedStreamsUnpackAndReportAsWithLibRawsDecoder) {
    const fixture::Cr3Options tiled = frame(360, 240, 124, 84, {});
    const std::vector<std::uint8_t> whole = fixture::writeCr3(tiled);
    const std::vector<std::uint16_t> written = fixture::cr3Samples(tiled);
    int damaged = 0, reported = 0;
    auto check = [&](const std::vector<std::uint8_t>& file, const std::string& what) {
        SCOPED_TRACE(what);
        const Unpacked ours = expectSameUnpack(file);
        damaged += ours.status != LIBRAW_SUCCESS || ours.raw != written;
        reported += !ours.dataErrors.empty();
    };
    // Cut short anywhere in the raw track's streams, which fill the file's last part.
    for (int step = 1; step <= 24; ++step) {
        std::vector<std::uint8_t> cut = whole;
        cut.resize(whole.size() - whole.size() * step / 60);
        check(cut, "cut to " + std::to_string(cut.size()) + " bytes");
    }
    // Bytes overwritten: single bytes, and runs of zeros and of ones.
    for (std::uint32_t seed = 0; seed < 40; ++seed) {
        std::vector<std::uint8_t> file = whole;
        const std::size_t at = whole.size() / 2 + hash(seed, 7) % (whole.size() / 2);
        const std::size_t length = seed % 3 == 0 ? 1 : 1 + hash(seed, 11) % 64;
        for (std::size_t i = at; i < at + length && i < file.size(); ++i)
            file[i] = seed % 3 == 0 ? static_cast<std::uint8_t>(hash(seed, 13)) : (seed % 3 == 1 ? 0x00 : 0xFF);
        check(file, "overwritten from " + std::to_string(at) + ", " + std::to_string(length) + " bytes");
    }
    // Every band claiming more than its stream, so that later planes start elsewhere.
    for (std::uint32_t extra : {1u, 3u, 64u, 100000u}) {
        fixture::Cr3Options claims = tiled;
        claims.claimedExtraBandBytes = extra;
        check(fixture::writeCr3(claims), "bands claiming " + std::to_string(extra) + " bytes more");
    }
    // The damage reached the decoders: most copies came out other than written.
    EXPECT_GT(damaged, 40);
    std::printf("%d damaged copies, %d with damage reported\n", damaged, reported);
}

}  // namespace
}  // namespace tavimero::testing
