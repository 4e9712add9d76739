// decode makes a half-size preview straight from the mosaic where LibRaw's half-size chain
// allows it. Its pixels must be those of LibRaw's chain (dcraw_process, its working image,
// the same box filter) on every file, at every limit that develops at half size: through
// the table, reduced by small factors, by factors taller than a band of rows, and down to
// one pixel. Both ways run on every generated fixture, camera file, hostile file and
// regression-corpus file, and on small mosaics of every orientation, filter pattern, odd and
// even size, black level and white level.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "decode.h"
#include "dng_writer.h"
#include "fake_jvm.h"
#include "raw_calls.h"

namespace tavimero::testing {
namespace {

struct Decoded {
    std::optional<std::vector<jint>> pixels;
    bool onePass = false;
};

Decoded decodeBy(const std::vector<std::uint8_t>& file, int limit, Development development) {
    FakeJvm jvm;
    Decoded decoded;
    const jintArray result = decode(jvm.env(), jvm.byteArray(file), limit, development, &decoded.onePass);
    if (result != nullptr) decoded.pixels = jvm.ints(result);
    return decoded;
}

// Both ways at each limit; whether the one pass was taken at any of them.
bool expectSamePixels(const std::vector<std::uint8_t>& file, std::initializer_list<int> limits) {
    bool onePass = false;
    for (const int limit : limits) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        const Decoded chain = decodeBy(file, limit, Development::libRawChain);
        const Decoded ours = decodeBy(file, limit, Development::onePassWhereItFits);
        EXPECT_FALSE(chain.onePass);
        EXPECT_EQ(ours.pixels.has_value(), chain.pixels.has_value());
        if (ours.pixels && chain.pixels && *ours.pixels != *chain.pixels) {
            const auto& a = *ours.pixels;
            const auto& b = *chain.pixels;
            const auto first = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
            ADD_FAILURE() << "pixels differ from entry " << (first.first - a.begin()) << " of " << a.size() << ": "
                          << std::hex << (first.first != a.end() ? *first.first : 0) << " against "
                          << (first.second != b.end() ? *first.second : 0);
        }
        onePass = onePass || ours.onePass;
    }
    return onePass;
}

struct Mosaic {
    const char* name;
    fixture::DngOptions options;
    bool onePass;
};

fixture::LinearRgb texture(int x, int y) {
    // Colours up to 1.3 of full scale, so that the white balance clips some of them.
    return {(x * 7 % 13) / 10.0, (y * 5 % 11) / 10.0, ((x + 2 * y) % 9) / 7.0};
}

std::vector<Mosaic> mosaics() {
    std::vector<Mosaic> cases;
    const fixture::Cfa patterns[] = {fixture::Cfa::RGGB, fixture::Cfa::BGGR, fixture::Cfa::GRBG, fixture::Cfa::GBRG};
    for (int orientation = 1; orientation <= 8; ++orientation) {
        fixture::DngOptions options;
        options.width = orientation % 2 ? 71 : 70;  // an odd side leaves a half-filled block
        options.height = orientation % 4 < 2 ? 47 : 46;
        options.orientation = orientation;
        options.cfa = patterns[orientation % 4];
        options.scene = texture;
        cases.push_back({"orientation", options, true});
    }
    fixture::DngOptions whiteLevel;
    whiteLevel.width = 71;
    whiteLevel.height = 47;
    whiteLevel.scene = texture;
    whiteLevel.whiteLevel = 60000;  // below the largest samples: LibRaw's maximum follows the data
    cases.push_back({"white level below the samples", whiteLevel, true});
    fixture::DngOptions belowWhite = whiteLevel;
    belowWhite.whiteLevel.reset();
    // The largest sample 0.85 of the white level: LibRaw takes it as the maximum instead.
    belowWhite.scene = [](int x, int y) {
        const fixture::LinearRgb colour = texture(x, y);
        return fixture::LinearRgb{colour.r * 0.85, std::min(colour.g, 1.0) * 0.85, colour.b * 0.85};
    };
    cases.push_back({"samples below the white level", belowWhite, true});
    fixture::DngOptions black = whiteLevel;
    black.whiteLevel.reset();
    black.coding = fixture::RawCoding::LosslessJpeg;  // 14 bits over a black of 512
    black.cfa = fixture::Cfa::GRBG;
    cases.push_back({"black level", black, true});
    fixture::DngOptions cameraColours = whiteLevel;
    cameraColours.whiteLevel.reset();
    cameraColours.colorMatrix1.reset();
    cameraColours.make = "Nobody";
    cameraColours.model = "Camera";
    cases.push_back({"no colour matrix", cameraColours, true});
    fixture::DngOptions dark = whiteLevel;
    dark.whiteLevel.reset();
    dark.scene = [](int, int) { return fixture::LinearRgb{0, 0, 0}; };
    cases.push_back({"black picture", dark, true});
    fixture::DngOptions noWhiteBalance = whiteLevel;
    noWhiteBalance.writeAsShotNeutral = false;  // LibRaw balances over the picture
    cases.push_back({"automatic white balance", noWhiteBalance, false});
    fixture::DngOptions grey = whiteLevel;
    grey.monochrome = true;
    cases.push_back({"monochrome", grey, false});
    return cases;
}

TEST(OnePass, SmallMosaicsGiveTheChainsPixels) {
    for (const Mosaic& mosaic : mosaics()) {
        SCOPED_TRACE(std::string(mosaic.name) + ", orientation " + std::to_string(mosaic.options.orientation));
        // Through the table, reduced by 2 and 3, and to one pixel from a block past the edge.
        EXPECT_EQ(expectSamePixels(fixture::writeDng(mosaic.options), {35, 16, 11, 1}), mosaic.onePass);
    }
}

TEST(OnePass, EveryFileGivesTheChainsPixels) {
    std::set<std::string> onePass;
    for (const auto& path : filesIn({TAVIMERO_FIXTURE_DIR, TAVIMERO_SAMPLES_DIR, TAVIMERO_HOSTILE_DIR,
                                     TAVIMERO_REGRESSION_CORPUS})) {
        SCOPED_TRACE(path.string());
        // A 24-megapixel picture through the table, reduced by 2, by 3, by blocks taller than
        // a band of rows, and to one pixel; smaller pictures as far as they go.
        if (expectSamePixels(readFile(path), {3000, 1200, 1000, 300, 16, 1}))
            onePass.insert(path.filename().string());
    }
    std::string taken;
    for (const auto& name : onePass) taken += name + " ";
    SCOPED_TRACE("made in one pass: " + taken);
    for (const char* name : {"bayer-6000x4000.dng", "lossless-6000x4000.dng", "colour-chart-6000x4000.dng",
                             "quarter-turned.dng", "small-grbg.dng", "camera-sony-ilce-7rm5.dng"})
        EXPECT_EQ(onePass.count(name), 1u) << name;
    // Not a mosaic, or balanced over the picture by LibRaw.
    for (const char* name : {"mono.dng", "lossy-jpeg.dng", "zero-multiplier.dng"}) EXPECT_EQ(onePass.count(name), 0u) << name;
}

}  // namespace
}  // namespace tavimero::testing
