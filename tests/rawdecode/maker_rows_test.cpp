// The decoders that the project compiles into LibRaw for Nikon's lossless NEF
// (fast_nikon.cpp), Sony's compressed ARW (fast_sony.cpp) and Sony's lossless ARW (the
// lossless-JPEG rows) against LibRaw's own loaders: written files of every depth, tree,
// tiling and width, and damaged copies of them (cut short, bytes overwritten, bytes taken
// out or put in, runs of zeros and of ones), unpacked both ways, must give the same result,
// raw data and report of damaged data; and every fixture, camera sample, hostile file and
// regression file, these writers' small files among them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "camera_raws.h"
#include "own_decoders.h"
#include "unpack_both_ways.h"

namespace tavimero::testing {
namespace {

// Unpacks the file both ways, LibRaw's own loaders for the Nikon, Sony and lossless-JPEG
// rows, and expects the same; returns the project's result.
Unpacked expectSameUnpack(const std::vector<std::uint8_t>& file) {
    return ::tavimero::testing::expectSameUnpack(file, libRawsOwnDecoders);
}

TEST(MakerRows, EveryFixtureSampleHostileFileAndRegressionFileUnpacksAsWithLibRawsLoaders) {
    forEveryStoredFile([](const std::vector<std::uint8_t>& file) { expectSameUnpack(file); });
}

std::string describe(const fixture::CameraRawOptions& o) {
    return o.model + ", " + std::to_string(o.width) + " x " + std::to_string(o.height) + ", " +
           std::to_string(o.bits) + " bits";
}

std::vector<fixture::CameraRawOptions> writtenCases() {
    std::vector<fixture::CameraRawOptions> cases;
    for (int bits : {12, 14})
        for (auto [width, height] : {std::pair{96, 45}, std::pair{33, 40}, std::pair{250, 64}}) {
            auto o = fixture::smallVariant(fixture::nikonZ6III(), width, height);
            o.bits = bits;
            o.black = 0;
            o.scene = fullRangeNoise;
            cases.push_back(o);
        }
    auto textured = fixture::smallVariant(fixture::nikonZ6III(), 600, 64);
    cases.push_back(textured);
    for (int side : {16, 64}) {
        auto o = fixture::smallVariant(fixture::sonyA9III(), 4 * side, 2 * side);
        o.tileSide = side;
        o.scene = fullRangeNoise;
        cases.push_back(o);
    }
    cases.push_back(fixture::smallVariant(fixture::sonyA7III(), 128, 48));
    auto sonyNoise = fixture::smallVariant(fixture::sonyA7III(), 256, 40);
    sonyNoise.scene = fullRangeNoise;
    cases.push_back(sonyNoise);
    return cases;
}

// Sony's compressed rows whose width is no multiple of a pair of blocks (the columns past the
// last pair stay as they were), a row cut by the end of the file (LibRaw keeps the bytes of
// the row before), and a last block whose maximum and minimum share a place (a 15th step,
// read from past the row).
TEST(MakerRows, SonyCompressedRowsOfOddWidthsCutRowsAndSharedPlacesAsWithLibRawsOwnLoop) {
    std::vector<std::vector<std::uint8_t>> files;
    for (int claimed : {48, 63, 100}) {
        auto o = fixture::smallVariant(fixture::sonyA7III(), 128, 40);
        o.scene = fullRangeNoise;
        o.claimedWidth = claimed;
        o.claimedHeight = 40;
        files.push_back(fixture::writeCameraRaw(o).file);
    }
    auto o = fixture::smallVariant(fixture::sonyA7III(), 128, 40);
    o.scene = fullRangeNoise;
    const fixture::CameraRaw written = fixture::writeCameraRaw(o);
    files.emplace_back(written.file.begin(), written.file.end() - 200);
    auto shared = written.file;
    for (int row = 0; row < 40; ++row) {
        // The last block of the row: its place of the minimum (bits 26 to 29) made the maximum's.
        std::uint8_t* block = shared.data() + written.rawDataAt + static_cast<std::size_t>(row) * 128 + 112;
        const unsigned places = block[2] >> 6 | (block[3] & 3) << 2;
        block[3] = static_cast<std::uint8_t>((block[3] & ~0x3c) | places << 2);
    }
    files.push_back(shared);
    for (std::size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE("file " + std::to_string(f));
        expectSameUnpack(files[f]);
    }
}

TEST(MakerRows, WrittenNikonAndSonyFilesUnpackAsWithLibRawsOwnLoaders) {
    for (const auto& options : writtenCases()) {
        SCOPED_TRACE(describe(options));
        const fixture::CameraRaw written = fixture::writeCameraRaw(options);
        const Unpacked ours = expectSameUnpack(written.file);
        EXPECT_EQ(ours.status, LIBRAW_SUCCESS);
        EXPECT_TRUE(ours.dataErrors.empty());
        EXPECT_EQ(firstDifference(ours.raw, written.samples), "");
    }
}


TEST(MakerRows, DamagedNikonAndSonyFilesUnpackAndReportAsWithLibRawsOwnLoaders) {
    std::vector<fixture::CameraRawOptions> files;
    for (int bits : {12, 14}) {
        auto nikon = fixture::smallVariant(fixture::nikonZ6III(), 64, 48);
        nikon.bits = bits;
        files.push_back(nikon);
    }
    auto sony = fixture::smallVariant(fixture::sonyA9III(), 64, 32);
    sony.tileSide = 32;
    files.push_back(sony);
    files.push_back(fixture::smallVariant(fixture::sonyA7III(), 64, 32));
    int reported = 0, count = 0;
    for (const auto& options : files) {
        const fixture::CameraRaw written = fixture::writeCameraRaw(options);
        for (const auto& file : damagedCopies(written.file, written.rawDataAt)) {
            SCOPED_TRACE(describe(options) + ", damaged copy " + std::to_string(count++));
            reported += !expectSameUnpack(file).dataErrors.empty();
        }
    }
    // The damage reached LibRaw's reports, so rows were handed back to its loaders.
    EXPECT_GT(reported, count / 4);
}

}  // namespace
}  // namespace tavimero::testing
