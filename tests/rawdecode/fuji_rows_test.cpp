// The decoder that the project compiles into LibRaw for Fujifilm's lossless compressed RAF
// (fast_fuji.cpp) against LibRaw's own fuji_decode_strip: written frames of both sensors,
// every depth, one block or several with a narrow last one, flat areas and noise over the
// whole range, and damaged copies of them (cut short, bytes overwritten, runs of zeros and
// of ones, bytes taken out or put in, blocks and frames claiming more than the file holds),
// unpacked both ways, must give the same result, raw data and report of damaged data; and
// every fixture, camera sample, hostile file and regression file. As LibRaw's decoder takes
// over every strip that the project's hands back, the decoder itself must also decode each
// strip of the written frames without handing it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fast_fuji.h"
#include "fuji_raf_writer.h"
#include "unpack_both_ways.h"

namespace tavimero::testing {
namespace {

using fixture::FujiRaf;
using fixture::FujiRafOptions;
using fixture::FujiSensor;

// Unpacks the file with the project's decoder and with fuji_decode_strip and expects the
// same; returns the project's result.
Unpacked expectSameUnpack(const std::vector<std::uint8_t>& file) {
    return ::tavimero::testing::expectSameUnpack(file, LIBRAW_RAWOPTIONS_FUJI_OF_LIBRAW);
}

TEST(FujiRows, EveryFixtureSampleHostileFileAndRegressionFileUnpacksAsWithLibRawsDecoder) {
    forEveryStoredFile([](const std::vector<std::uint8_t>& file) { expectSameUnpack(file); });
}

FujiRafOptions small(FujiSensor sensor, int width, int height, int bits) {
    auto o = fixture::smallFujiVariant(sensor == FujiSensor::XTrans ? fixture::fujiXT30II() : fixture::fujiXT200(),
                                       width, height);
    o.bits = bits;
    o.black = 0;
    return o;
}

std::string describe(const FujiRafOptions& o) {
    return std::string(o.sensor == FujiSensor::XTrans ? "X-Trans" : "Bayer") + ", " + std::to_string(o.width) +
           " x " + std::to_string(o.height) + ", " + std::to_string(o.bits) + " bits";
}

fixture::LinearRgb flat(int, int) { return {0.3, 0.3, 0.3}; }

// A flat field with a step and a few isolated extremes: long runs of the shortest codes,
// then codes that reach the escape to raw bits.
fixture::LinearRgb flatWithSpikes(int x, int y) {
    if ((x * 7 + y * 13) % 211 == 0) return {1, 1, 1};
    if ((x * 5 + y * 3) % 173 == 0) return {0, 0, 0};
    const double v = x < 400 ? 0.02 : 0.7;
    return {v, v, v};
}

std::vector<FujiRafOptions> writtenCases() {
    std::vector<FujiRafOptions> cases;
    for (FujiSensor sensor : {FujiSensor::Bayer, FujiSensor::XTrans}) {
        for (int bits : {12, 14, 16}) {
            // One block, one whole block and a last one of 24 columns, three blocks and a
            // narrow last one; six lines of six rows and more.
            for (auto [width, height] : {std::pair{768, 36}, std::pair{792, 36}, std::pair{2328, 42}}) {
                auto o = small(sensor, width, height, bits);
                o.scene = fullRangeNoise;
                cases.push_back(o);
            }
            auto textured = small(sensor, 1560, 60, bits);
            cases.push_back(textured);
        }
        auto flatOne = small(sensor, 1536, 36, 14);
        flatOne.scene = flat;
        cases.push_back(flatOne);
        auto spikes = small(sensor, 1536, 42, 14);
        spikes.scene = flatWithSpikes;
        cases.push_back(spikes);
    }
    return cases;
}

TEST(FujiRows, WrittenBayerAndXTransFramesUnpackAsWithLibRawsDecoder) {
    for (const auto& options : writtenCases()) {
        SCOPED_TRACE(describe(options));
        const FujiRaf written = fixture::writeFujiRaf(options);
        const Unpacked ours = expectSameUnpack(written.file);
        EXPECT_EQ(ours.decoder, "fuji_compressed_load_raw()");
        EXPECT_EQ(ours.status, LIBRAW_SUCCESS);
        EXPECT_TRUE(ours.dataErrors.empty());
        EXPECT_EQ(firstDifference(ours.raw, written.samples), "");
    }
}

// The decoder in LibRaw's archive, on its own: the layout and lossless table that LibRaw's
// init_fuji_compr gives a frame of that depth (its quantisation steps at 18, 67 and 276).
TEST(FujiRows, TheDecoderTakesEveryStripOfTheWrittenFramesItself) {
    for (const auto& options : writtenCases()) {
        SCOPED_TRACE(describe(options));
        const FujiRaf written = fixture::writeFujiRaf(options);
        const int maxValue = (1 << options.bits) - 1;
        std::vector<signed char> q;
        for (int v = -maxValue; v <= maxValue; ++v) {
            const int m = v < 0 ? -v : v;
            const int level = m == 0 ? 0 : m < 18 ? 1 : m < 67 ? 2 : m < 276 ? 3 : 4;
            q.push_back(static_cast<signed char>(v < 0 ? -level : level));
        }
        std::vector<std::uint16_t> raw(written.samples.size());
        fast_fuji::Layout layout{};
        layout.xtrans = options.sensor == FujiSensor::XTrans;
        layout.lineWidth = layout.xtrans ? 512 : 384;
        layout.lines = options.height / 6;
        layout.blockWidth = 768;
        layout.blocks = static_cast<int>(written.blockBytes.size());
        layout.raw = raw.data();
        layout.rawWidth = options.width;
        layout.rawHeight = options.height;
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 6; ++c)
                layout.colour[r][c] = static_cast<unsigned char>(fixture::fujiSiteColour(options.sensor, c, r));
        layout.qTable = q.data();
        layout.qGradMult = 9;
        layout.totalValues = maxValue + 1;
        layout.rawBits = options.bits;
        layout.maxBits = 4 * options.bits;
        layout.minValue = 0x40;
        layout.maxValue = maxValue;
        fast_fuji::StripDecoder decoder;
        ASSERT_TRUE(decoder.start(layout));
        // The blocks follow the header and their lengths, padded to 16 bytes.
        std::size_t at = written.rawDataAt + 16 + (written.blockBytes.size() * 4 + 15) / 16 * 16;
        for (std::size_t block = 0; block < written.blockBytes.size(); ++block) {
            EXPECT_TRUE(decoder.decode(static_cast<int>(block), written.file.data() + at, written.blockBytes[block]))
                << "block " << block;
            EXPECT_LE(decoder.bitsTaken(), written.blockBytes[block] * 8ull);
            at += written.blockBytes[block];
        }
        EXPECT_EQ(firstDifference(raw, written.samples), "");
    }
}


TEST(FujiRows, DamagedFilesUnpackAndReportAsWithLibRawsDecoder) {
    int reported = 0, count = 0;
    for (FujiSensor sensor : {FujiSensor::Bayer, FujiSensor::XTrans})
        for (int bits : {12, 14}) {
            auto options = small(sensor, 1560, 36, bits);
            options.scene = bits == 12 ? fullRangeNoise : nullptr;
            const FujiRaf written = fixture::writeFujiRaf(options);
            // The damage after the compressed header and the blocks' lengths, which open reads.
            const std::size_t blocks =
                written.rawDataAt + 16 + (written.blockBytes.size() * 4 + 15) / 16 * 16;
            for (const auto& file : damagedCopies(written.file, blocks, 16)) {
                SCOPED_TRACE(describe(options) + ", damaged copy " + std::to_string(count++));
                reported += !expectSameUnpack(file).dataErrors.empty();
            }
        }
    // The damage reached LibRaw's reports, so strips were handed back to its decoder.
    EXPECT_GT(reported, count / 4);
}

// Blocks whose lengths claim more than the file holds (the last one reads to the end of the
// file, then LibRaw's zero byte), frames claiming more rows than were coded, and a file
// padded with zeros after its blocks.
TEST(FujiRows, BlocksAndFramesClaimingMoreThanTheFileHoldsAsWithLibRawsDecoder) {
    std::vector<FujiRafOptions> claims;
    for (FujiSensor sensor : {FujiSensor::Bayer, FujiSensor::XTrans}) {
        auto longer = small(sensor, 1560, 36, 14);
        longer.claimedExtraBlockBytes = 5000;
        claims.push_back(longer);
        auto taller = small(sensor, 1560, 36, 14);
        taller.claimedHeight = 240;
        claims.push_back(taller);
        auto padded = small(sensor, 1560, 36, 14);
        padded.claimedHeight = 60;
        padded.fileBytes = fixture::writeFujiRaf(padded).file.size() + 70000;
        claims.push_back(padded);
    }
    for (const auto& options : claims) {
        SCOPED_TRACE(describe(options) + ", claiming extra bytes " + std::to_string(options.claimedExtraBlockBytes) +
                     ", height " + std::to_string(options.claimedHeight));
        expectSameUnpack(fixture::writeFujiRaf(options).file);
    }
}

}  // namespace
}  // namespace tavimero::testing
