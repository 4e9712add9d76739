// The table-driven lossless-JPEG decoder that the project compiles into LibRaw, with its
// copies of runs into the raw image, against LibRaw's own loaders (ljpeg_row and the copy
// of one sample at a time; the option LIBRAW_RAWOPTIONS_LJPEG_ROWS_OF_LIBRAW): every file,
// unpacked both ways from memory, must give the same result of unpack, the same raw data
// and the same report of damaged data (LibRaw reports the first damage with its position
// in the file). The files: the fixtures, the camera samples, the hostile files and the
// regression corpus; tables of written frames (each predictor, precision, component count,
// restart interval, odd widths, tiles, and Canon's slices); and damaged copies of such
// frames (cut short, bytes overwritten, markers put into the scan).
#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dng_writer.h"
#include "fixture_set.h"
#include "heap_fill.h"
#include "lossless_jpeg.h"
#include "raw_calls.h"
#include "sliced_raw.h"
#include "unpack_both_ways.h"

namespace tavimero::testing {
namespace {

// Unpacks the file both ways and expects the same; returns the table-driven result.
Unpacked expectSameUnpack(const std::vector<std::uint8_t>& file) {
    return ::tavimero::testing::expectSameUnpack(file, LIBRAW_RAWOPTIONS_LJPEG_ROWS_OF_LIBRAW);
}

TEST(LosslessJpegRows, EveryFixtureSampleHostileFileAndRegressionFileUnpacksAsWithLibRawsRows) {
    forEveryStoredFile([](const std::vector<std::uint8_t>& file) { expectSameUnpack(file); });
}

struct FrameCase {
    int bits, components, predictor, restartInterval;
    int width, height, tileWidth, tileHeight;
    bool tablePerComponent;
};

std::string describe(const FrameCase& c) {
    std::ostringstream out;
    out << c.bits << " bits, " << c.components << " components, predictor " << c.predictor << ", restart "
        << c.restartInterval << ", " << c.width << " x " << c.height << " in tiles of " << c.tileWidth << " x "
        << c.tileHeight << (c.tablePerComponent ? ", a table per component" : "");
    return out.str();
}

// Whether LibRaw's decoder gives the written samples back: it resets only the first
// column's prediction at a restart, which T.81 coding meets with predictor 1 and restarts
// at row starts.
bool libRawDecodesAsWritten(int predictor, int restartInterval, int jpegWidth) {
    return restartInterval == 0 || (predictor == 1 && restartInterval % jpegWidth == 0);
}

fixture::DngOptions losslessDng(const FrameCase& c) {
    fixture::DngOptions options;
    options.width = c.width;
    options.height = c.height;
    options.coding = fixture::RawCoding::LosslessJpeg;
    options.tileWidth = c.tileWidth;
    options.tileHeight = c.tileHeight;
    options.losslessBits = c.bits;
    options.losslessBlack = 0;
    options.asShotNeutral = {1, 1, 1};
    options.scene = fullRangeNoise;
    options.losslessLayout = {c.components, c.predictor, c.restartInterval, c.tablePerComponent};
    return options;
}

TEST(LosslessJpegRows, WrittenDngFramesOfEveryLayoutUnpackAsWithLibRawsRows) {
    std::vector<FrameCase> cases;
    const int bitsList[] = {2, 8, 12, 14, 16};
    for (int components = 1; components <= 4; ++components)
        for (int predictor = 1; predictor <= 7; ++predictor)
            for (int bits : bitsList) {
                const int tileWidth = 16 * components;  // a frame of 16 pixels a row
                const int jpegWidth = tileWidth / components;
                // None, every row, every second row, mid-row, an odd count.
                const int restarts[] = {0, jpegWidth, 2 * jpegWidth, jpegWidth / 2 + 1, 7};
                const int restart = restarts[(predictor + bits) % 5];
                // The picture's width is odd and its last tiles reach past it.
                cases.push_back({bits, components, predictor, restart, 2 * tileWidth + 5, 37, tileWidth, 16,
                                 (predictor & 1) != 0});
            }
    // One tile for the whole picture, as a striped file has it (tile sides are multiples of
    // 16 in a DNG: the frames of odd widths are the sliced files' below).
    cases.push_back({14, 2, 1, 0, 48, 32, 48, 32, false});
    cases.push_back({14, 2, 1, 23, 48, 32, 48, 32, false});
    cases.push_back({12, 1, 6, 0, 48, 33, 48, 48, false});
    cases.push_back({16, 4, 7, 9 * 4, 64, 32, 64, 32, true});
    cases.push_back({10, 3, 4, 11, 48, 29, 48, 32, false});
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(describe(c));
        const fixture::DngOptions options = losslessDng(c);
        const Unpacked ours = expectSameUnpack(fixture::writeDng(options));
        EXPECT_EQ(ours.status, LIBRAW_SUCCESS);
        if (libRawDecodesAsWritten(c.predictor, c.restartInterval, c.tileWidth / c.components)) {
            EXPECT_EQ(firstDifference(ours.raw, fixture::losslessSamples(options)), "");
        }
    }
}

struct SlicedCase {
    int bits, components, predictor, restartInterval;
    int width, height, slices, sliceWidth;
};

std::vector<std::uint16_t> noiseSamples(int width, int height, int bits) {
    std::vector<std::uint16_t> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            samples.push_back(static_cast<std::uint16_t>(fullRangeNoise(x, y).r * ((1 << bits) - 1) + 0.5));
    return samples;
}

TEST(LosslessJpegRows, WrittenFramesLaidOutAsCanonsSlicesUnpackAsWithLibRawsRows) {
    const SlicedCase cases[] = {
        {14, 2, 1, 0, 90, 40, 0, 0},   {14, 2, 1, 0, 90, 40, 2, 32},  {12, 4, 1, 0, 120, 36, 1, 64},
        {14, 4, 1, 30, 120, 36, 3, 24}, {14, 2, 6, 0, 90, 40, 2, 32}, {16, 2, 1, 45, 90, 40, 2, 30},
        {12, 2, 1, 17, 90, 40, 2, 32},  {15, 3, 1, 0, 99, 40, 4, 20},  {13, 1, 7, 0, 91, 41, 2, 40},
    };
    for (const SlicedCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + std::to_string(c.slices) +
                     " slices of " + std::to_string(c.sliceWidth) + ", " + std::to_string(c.components) +
                     " components, predictor " + std::to_string(c.predictor) + ", restart " +
                     std::to_string(c.restartInterval));
        fixture::SlicedRawOptions options;
        options.width = c.width;
        options.height = c.height;
        options.bits = c.bits;
        options.slices = c.slices;
        options.sliceWidth = c.sliceWidth;
        options.layout = {c.components, c.predictor, c.restartInterval, false};
        const std::vector<std::uint16_t> samples = noiseSamples(c.width, c.height, c.bits);
        const Unpacked ours = expectSameUnpack(fixture::slicedRawTiff(samples, options));
        EXPECT_EQ(ours.status, LIBRAW_SUCCESS);
        // (LibRaw takes a frame of an odd count of components for a picture of its own size.)
        if (c.components % 2 == 0 && libRawDecodesAsWritten(c.predictor, c.restartInterval, c.width / c.components)) {
            EXPECT_EQ(firstDifference(ours.raw, samples), "");
        }
    }
}

// Where the scan of a file with a single lossless-JPEG frame begins: after its SOS segment.
std::size_t scanStart(const std::vector<std::uint8_t>& file) {
    for (std::size_t i = 0; i + 3 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDA) return i + 2 + (file[i + 2] << 8 | file[i + 3]);
    return file.size();
}

// Damage of every kind LibRaw meets in a scan: the file cut short, a byte overwritten (by
// 0xFF, which stops the scan unless a 0 follows, by 0 and by others), a marker or a
// restart marker put in, bytes taken out; at positions spread over the scan.
std::vector<std::vector<std::uint8_t>> damaged(const std::vector<std::uint8_t>& file) {
    std::vector<std::vector<std::uint8_t>> out;
    const std::size_t start = scanStart(file), length = file.size() - start;
    for (int k = 0; k < 24; ++k) {
        const std::size_t at = start + length * k / 24 + k % 5;
        if (at + 2 >= file.size()) continue;
        out.emplace_back(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));  // cut short
        for (const int value : {0xFF, 0x00, 0xA5, file[at] ^ 0x10}) {
            auto copy = file;
            copy[at] = static_cast<std::uint8_t>(value);
            out.push_back(copy);
        }
        for (const int code : {0xD0, 0xD3, 0xD9, 0xC4, 0xFF}) {
            auto copy = file;
            const std::uint8_t marker[] = {0xFF, static_cast<std::uint8_t>(code)};
            copy.insert(copy.begin() + static_cast<std::ptrdiff_t>(at), marker, marker + 2);
            out.push_back(copy);
        }
        auto shorter = file;
        shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(at),
                      shorter.begin() + static_cast<std::ptrdiff_t>(at + 1 + k % 3));
        out.push_back(shorter);
    }
    return out;
}

TEST(LosslessJpegRows, DamagedScansUnpackAndReportAsWithLibRawsRows) {
    std::vector<std::vector<std::uint8_t>> files;
    // One tile for the whole picture, so that the damage lies in the one frame.
    files.push_back(fixture::writeDng(losslessDng({14, 2, 1, 0, 48, 32, 48, 32, false})));
    files.push_back(fixture::writeDng(losslessDng({16, 2, 7, 0, 48, 32, 48, 32, true})));
    files.push_back(fixture::writeDng(losslessDng({12, 2, 1, 24, 48, 32, 48, 32, false})));
    files.push_back(fixture::writeDng(losslessDng({14, 1, 1, 48, 48, 32, 48, 32, false})));
    fixture::SlicedRawOptions sliced;
    sliced.width = 90;
    sliced.height = 40;
    sliced.slices = 2;
    sliced.sliceWidth = 32;
    files.push_back(fixture::slicedRawTiff(noiseSamples(90, 40, 14), sliced));
    sliced.layout.restartInterval = 45;
    files.push_back(fixture::slicedRawTiff(noiseSamples(90, 40, 14), sliced));
    int reported = 0, count = 0;
    for (std::size_t f = 0; f < files.size(); ++f)
        for (const auto& file : damaged(files[f])) {
            SCOPED_TRACE("file " + std::to_string(f) + ", damaged copy " + std::to_string(count++));
            reported += !expectSameUnpack(file).dataErrors.empty();
        }
    // The damage reached LibRaw's reports, so rows were handed over to its decoder.
    EXPECT_GT(reported, count / 4);
}

}  // namespace
}  // namespace tavimero::testing
