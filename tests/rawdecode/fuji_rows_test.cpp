// The decoder that the project compiles into LibRaw for Fujifilm's lossless compressed RAF
// (fast_fuji.cpp) against LibRaw's own fuji_decode_strip: written frames of both sensors,
// every depth, one block or several with a narrow last one, flat areas and noise over the
// whole range, and damaged copies of them (cut short, bytes overwritten, runs of zeros and
// of ones, bytes taken out or put in, blocks and frames claiming more than the file holds),
// unpacked both ways, must give the same result, raw data and report of damaged data; and
// every fixture, camera sample, hostile file and regression file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// Damage spread over the blocks (after the compressed header and the blocks' lengths, which
// open reads): the file cut short, a byte overwritten, runs of zeros (long runs of a code's
// zeros, past the end of a block) and of ones (codes out of range), bytes taken out or put in.
std::vector<std::vector<std::uint8_t>> damaged(const FujiRaf& written) {
    const std::vector<std::uint8_t>& file = written.file;
    std::vector<std::vector<std::uint8_t>> out;
    const std::size_t start = written.rawDataAt + 16 + (written.blockBytes.size() * 4 + 15) / 16 * 16;
    const std::size_t length = file.size() - start;
    for (int k = 0; k < 16; ++k) {
        const std::size_t at = start + length * k / 16 + k % 5;
        if (at + 80 >= file.size()) continue;
        out.emplace_back(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
        for (const int value : {0xFF, 0x00, file[at] ^ 0x21}) {
            auto copy = file;
            copy[at] = static_cast<std::uint8_t>(value);
            out.push_back(copy);
        }
        for (const int fill : {0x00, 0xFF}) {
            auto copy = file;
            std::fill(copy.begin() + static_cast<std::ptrdiff_t>(at), copy.begin() + static_cast<std::ptrdiff_t>(at + 64),
                      static_cast<std::uint8_t>(fill));
            out.push_back(copy);
        }
        auto shorter = file;
        shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(at),
                      shorter.begin() + static_cast<std::ptrdiff_t>(at + 1 + k % 3));
        out.push_back(shorter);
        auto longer = file;
        const std::uint8_t inserted[] = {0x5A, 0x00, 0xFF};
        longer.insert(longer.begin() + static_cast<std::ptrdiff_t>(at), inserted, inserted + 1 + k % 3);
        out.push_back(longer);
    }
    return out;
}

TEST(FujiRows, DamagedFilesUnpackAndReportAsWithLibRawsDecoder) {
    int reported = 0, count = 0;
    for (FujiSensor sensor : {FujiSensor::Bayer, FujiSensor::XTrans})
        for (int bits : {12, 14}) {
            auto options = small(sensor, 1560, 36, bits);
            options.scene = bits == 12 ? fullRangeNoise : nullptr;
            const FujiRaf written = fixture::writeFujiRaf(options);
            for (const auto& file : damaged(written)) {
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
