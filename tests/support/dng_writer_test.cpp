// The writer's files as LibRaw reads them: geometry, CFA, white balance, colour matrix,
// previews and a development, and the fixture set that the decoding tests rely on.
#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "develop_parameters.h"
#include "processed_image.h"
#include "dng_writer.h"
#include "fixture_set.h"

namespace tavimero::fixture {
namespace {

// A file opened the way the decoder opens one; the bytes outlive the processor.
class Opened {
public:
    // The processor lives on the heap because a LibRaw object is very large. A failing open does
    // not throw: its code is kept in status_, so that tests can expect a refusal as well as a
    // success.
    explicit Opened(std::vector<std::uint8_t> bytes)
        : bytes_(std::move(bytes)), processor_(std::make_unique<LibRaw>(0)) {
        // LibRaw reads from this buffer without copying it, and comes back to it in unpack and
        // unpack_thumb. The pointer must therefore be that of the member, after the move, and
        // bytes_ must not change while the processor is in use.
        status_ = processor_->open_buffer(bytes_.data(), bytes_.size());
    }
    int status() const { return status_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    LibRaw& processor() { return *processor_; }
    const libraw_colordata_t& color() const { return processor_->imgdata.color; }
    const libraw_image_sizes_t& sizes() const { return processor_->imgdata.sizes; }

private:
    // Declared before processor_ on purpose: members are destroyed in reverse order, so the
    // processor goes first and never holds a pointer to freed bytes. The constructor's initialiser
    // list relies on the same order.
    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<LibRaw> processor_;
    int status_;
};

using Processed = tavimero::ProcessedImage;

DngOptions sized(int width, int height) {
    DngOptions options;
    options.width = width;
    options.height = height;
    return options;
}

// Sums absolute values so that coefficients of opposite sign cannot cancel out: the result is 0
// only if all nine are 0. Callers compare it with 1e-6 to tell a filled cam_xyz from an empty one.
double matrixMagnitude(const libraw_colordata_t& color) {
    double sum = 0.0;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) sum += std::fabs(color.cam_xyz[row][column]);
    return sum;
}

// The preview that LibRaw selects; null when it finds none.
Processed thumbnail(Opened& file, int& unpackStatus) {
    // Has to come before dcraw_make_mem_thumb, which only packs what unpack_thumb has loaded. The
    // status goes out to the caller because the null result alone does not say whether the file
    // has no preview or the preview failed to load.
    unpackStatus = file.processor().unpack_thumb();
    int error = 0;
    // Called even when unpacking failed; the result is then null, which the tests for files
    // without a preview check. The error code is dropped, as null already tells of the failure.
    return Processed(file.processor().dcraw_make_mem_thumb(&error));
}

// Developed as the decoder develops: as-shot white balance, sRGB primaries, linear 16-bit.
Processed develop(Opened& file) {
    // The parameters must be in place before dcraw_process, which reads them for white balance,
    // output colour space, gamma and bit depth.
    tavimero::setDevelopParameters(file.processor().imgdata.params, false);
    // The order is fixed: unpack loads the raw samples that dcraw_process develops. The short
    // circuit keeps processing from running on a failed unpack, and callers see either failure as
    // null.
    if (file.processor().unpack() != LIBRAW_SUCCESS || file.processor().dcraw_process() != LIBRAW_SUCCESS)
        return nullptr;
    int error = 0;
    return Processed(file.processor().dcraw_make_mem_image(&error));
}

// The image must be 16-bit with three interleaved samples per pixel and no row padding, and (x, y)
// must lie inside it; nothing is checked here. In an 80 pixel wide image, (10, 10) starts at
// sample (10 × 80 + 10) × 3 = 2430. Full scale, 65535, becomes 1.0.
LinearRgb pixelAt(const libraw_processed_image_t& image, int x, int y) {
    const auto* samples = reinterpret_cast<const std::uint16_t*>(image.data) + (std::size_t(y) * image.width + x) * 3;
    return {samples[0] / 65535.0, samples[1] / 65535.0, samples[2] / 65535.0};
}

// The tolerance is absolute and applies to each channel on its own. EXPECT rather than ASSERT, so
// that one wrong channel does not hide the other two.
void expectColour(const LinearRgb& expected, const LinearRgb& actual, double tolerance) {
    EXPECT_NEAR(expected.r, actual.r, tolerance);
    EXPECT_NEAR(expected.g, actual.g, tolerance);
    EXPECT_NEAR(expected.b, actual.b, tolerance);
}

TEST(DngWriter, OrientationBecomesLibRawsFlipAndSizesStayInSensorOrientation) {
    struct Case {
        int orientation, flip;
    };
    // In LibRaw's numbering flip 3 is a half turn, 6 a quarter turn clockwise and 5 a quarter turn
    // counter-clockwise.
    for (const Case c : {Case{1, 0}, Case{3, 3}, Case{6, 6}, Case{8, 5}}) {
        SCOPED_TRACE(c.orientation);
        DngOptions options = sized(120, 80);
        options.orientation = c.orientation;
        Opened file(writeDng(options));
        // ASSERT leaves the test function at once, so the remaining cases do not run; the checks
        // below would read meaningless fields of a file that did not open.
        ASSERT_EQ(LIBRAW_SUCCESS, file.status());
        EXPECT_EQ(c.flip, file.sizes().flip);
        // Unequal sides make a swap visible. Opening only records the turn, so a quarter turn
        // still reports 120 x 80 here; the sides change places in dcraw_process.
        EXPECT_EQ(120, file.sizes().width);
        EXPECT_EQ(80, file.sizes().height);
    }
}

TEST(DngWriter, CfaPatternIsTheOneLibRawReads) {
    constexpr int r = 0, g = 1, b = 2;
    struct Case {
        Cfa cfa;
        std::array<int, 4> colours;  // rows 0 and 1, columns 0 and 1
    };
    for (const Case& c : {Case{Cfa::RGGB, {r, g, g, b}}, Case{Cfa::BGGR, {b, g, g, r}}, Case{Cfa::GRBG, {g, r, b, g}},
                          Case{Cfa::GBRG, {g, b, r, g}}}) {
        SCOPED_TRACE(static_cast<int>(c.cfa));
        DngOptions options = sized(64, 48);
        options.cfa = c.cfa;
        Opened file(writeDng(options));
        ASSERT_EQ(LIBRAW_SUCCESS, file.status());
        EXPECT_EQ(3, file.processor().imgdata.idata.colors);
        // Walks the 2 x 2 pattern row by row: site 2 is row 1, column 0. COLOR takes the row
        // first, unlike the (x, y) order of the scene functions.
        for (int site = 0; site < 4; ++site) {
            // LibRaw numbers the second green 3.
            const int colour = file.processor().COLOR(site / 2, site % 2);
            EXPECT_EQ(c.colours[site], colour == 3 ? g : colour) << "site " << site;
        }
    }
}

TEST(DngWriter, MonochromeOpensAsOneColourWithoutCfa) {
    DngOptions options = sized(64, 48);
    options.monochrome = true;
    Opened file(writeDng(options));
    ASSERT_EQ(LIBRAW_SUCCESS, file.status());
    EXPECT_EQ(1, file.processor().imgdata.idata.colors);
    // A filters value of 0 is how LibRaw says that there is no mosaic, so no demosaicing takes
    // place.
    EXPECT_EQ(0u, file.processor().imgdata.idata.filters);
}

TEST(DngWriter, MultipliersAreProportionalToTheInverseNeutral) {
    for (const std::array<double, 3> neutral :
         {std::array{0.5, 1.0, 0.625}, std::array{1.0, 0.8, 0.4}, std::array{0.45, 0.9, 0.9}}) {
        SCOPED_TRACE(neutral[0]);
        DngOptions options = sized(64, 48);
        options.asShotNeutral = neutral;
        Opened file(writeDng(options));
        ASSERT_EQ(LIBRAW_SUCCESS, file.status());
        // Only the ratios of the multipliers matter, so each is compared relative to green. For
        // the neutral 0.5, 1.0, 0.625 the multipliers are in the ratio 2 : 1 : 1.6, and 2 × 0.5, 1
        // × 1.0 and 1.6 × 0.625 all give 1. The second neutral has a green of 0.8, which shows
        // that green need not be 1.
        const float* mul = file.color().cam_mul;
        // Green is the divisor below, so a zero must end the test here.
        ASSERT_GT(mul[1], 0.0f);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(1.0, mul[c] * neutral[c] / (mul[1] * neutral[1]), 1e-5) << c;
    }
}

TEST(DngWriter, DefaultMatrixMakesTheCameraSpaceLinearSrgb) {
    Opened file(writeDng(sized(64, 48)));
    ASSERT_EQ(LIBRAW_SUCCESS, file.status());
    // rgb_cam leads from camera colours to linear sRGB. With XYZ to linear sRGB as the camera's
    // matrix the two steps undo each other, leaving the identity; the tolerance covers the
    // matrix's four-decimal rounding.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_NEAR(row == column ? 1.0 : 0.0, file.color().rgb_cam[row][column], 1e-3) << row << column;
    // This one looks at cam_xyz, which comes from LibRaw's camera table and not from the matrix
    // checked above.
    EXPECT_GT(matrixMagnitude(file.color()), 1e-6);
}

// LibRaw 0.20 takes cam_xyz from its own table by make and model alone, which is why the
// options default to a camera it knows.
TEST(DngWriter, CameraMatrixFollowsTheMakeAndModelNotTheFile) {
    struct Case {
        const char* make;
        const char* model;
        bool colorMatrix1;
        bool expectMatrix;
    };
    // Crosses a known and an unknown camera with the tag present and absent. The expected result
    // changes with the camera alone, which is the point of the test.
    for (const Case& c :
         {Case{knownCameraMake, knownCameraModel, true, true}, Case{knownCameraMake, knownCameraModel, false, true},
          Case{"Tavimero", "Fixture", true, false}, Case{"Tavimero", "Fixture", false, false}}) {
        SCOPED_TRACE(std::string(c.make) + (c.colorMatrix1 ? " with ColorMatrix1" : " without"));
        DngOptions options = sized(64, 48);
        options.make = c.make;
        options.model = c.model;
        if (!c.colorMatrix1) options.colorMatrix1.reset();
        Opened file(writeDng(options));
        ASSERT_EQ(LIBRAW_SUCCESS, file.status());
        EXPECT_EQ(c.expectMatrix, matrixMagnitude(file.color()) > 1e-6);
    }
}

TEST(DngWriter, PreviewKindDecidesWhatLibRawHandsOut) {
    struct Case {
        PreviewKind kind;
        int unpackStatus;
        // Empty means that no preview may come out at all; the checks of type and content are then
        // skipped.
        std::optional<LibRaw_image_formats> type;
    };
    for (const Case& c : {Case{PreviewKind::None, LIBRAW_NO_THUMBNAIL, std::nullopt},
                          Case{PreviewKind::Jpeg, LIBRAW_SUCCESS, LIBRAW_IMAGE_JPEG},
                          Case{PreviewKind::Bitmap, LIBRAW_SUCCESS, LIBRAW_IMAGE_BITMAP}}) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        DngOptions options = sized(64, 48);
        options.preview = c.kind;
        options.previewWidth = 160;
        options.previewHeight = 120;
        Opened file(writeDng(options));
        ASSERT_EQ(LIBRAW_SUCCESS, file.status());
        int unpackStatus = 0;
        const Processed preview = thumbnail(file, unpackStatus);
        EXPECT_EQ(c.unpackStatus, unpackStatus);
        if (!c.type) {
            EXPECT_EQ(nullptr, preview);
            continue;
        }
        ASSERT_NE(nullptr, preview);
        EXPECT_EQ(*c.type, preview->type);
        ASSERT_GE(preview->data_size, 2u);
        // For a JPEG only the start-of-image marker FF D8 is checked, not the picture's size or
        // its grey.
        if (c.kind == PreviewKind::Jpeg) {
            EXPECT_EQ(0xFF, preview->data[0]);
            EXPECT_EQ(0xD8, preview->data[1]);
        } else {
            EXPECT_EQ(160, preview->width);
            EXPECT_EQ(120, preview->height);
            EXPECT_EQ(3, preview->colors);
            EXPECT_EQ(8, preview->bits);
            // 57600 bytes: rows follow each other without padding. ASSERT, because the pixel bytes
            // are read next.
            ASSERT_EQ(160u * 120u * 3u, preview->data_size);
            // The top left is the red quadrant.
            EXPECT_GT(preview->data[0], 2 * std::max(preview->data[1], preview->data[2]));
            // Nothing in the file could pass for a JPEG preview.
            const std::array<std::uint8_t, 2> soi = {0xFF, 0xD8};
            EXPECT_EQ(file.bytes().end(),
                      std::search(file.bytes().begin(), file.bytes().end(), soi.begin(), soi.end()));
        }
    }
}

TEST(DngWriter, LibRawRefusesPicturesUnder22PixelsASide) {
    // Each of the first two pictures is too small on one side only, so both limits are tested
    // separately; 22 x 22 is the smallest size that must open.
    EXPECT_NE(LIBRAW_SUCCESS, Opened(writeDng(sized(21, 48))).status());
    EXPECT_NE(LIBRAW_SUCCESS, Opened(writeDng(sized(64, 21))).status());
    EXPECT_EQ(LIBRAW_SUCCESS, Opened(writeDng(sized(22, 22))).status());
}

TEST(DngWriter, QuarterTurnedSceneDevelopsTurnedWithItsColours) {
    DngOptions options = sized(120, 80);
    options.orientation = 6;
    Opened file(writeDng(options));
    ASSERT_EQ(LIBRAW_SUCCESS, file.status());
    const Processed image = develop(file);
    ASSERT_NE(nullptr, image);
    // dcraw_process applies the flip, so the 120 x 80 sensor picture comes out 80 wide and 120
    // high.
    ASSERT_EQ(80, image->width);
    ASSERT_EQ(120, image->height);
    // Turned clockwise for display: the sensor's bottom left comes to the top left.
    struct Corner {
        int x, y;
        LinearRgb colour;
    };
    // The output pixel (X, Y) shows the sensor position (Y, 79 - X): (10, 10) comes from (10, 69)
    // in the blue quadrant, (70, 10) from (10, 9) in the red one. Any point of a quadrant has its
    // colour, so the expected values are taken at the sensor's corners, while the pixels read lie
    // well away from the quadrant borders, where demosaicing mixes colours.
    for (const Corner& corner :
         {Corner{10, 10, defaultScene(0, 79, 120, 80)}, Corner{70, 10, defaultScene(0, 0, 120, 80)},
          Corner{10, 110, defaultScene(119, 79, 120, 80)}, Corner{70, 110, defaultScene(119, 0, 120, 80)}}) {
        SCOPED_TRACE(std::to_string(corner.x) + "," + std::to_string(corner.y));
        expectColour(corner.colour, pixelAt(*image, corner.x, corner.y), 0.01);
    }
}

// With the default neutral the grey is stored as 0.09 red, 0.18 green and 0.1125 blue, and the
// multipliers 2, 1 and 1.6 bring all three back to 0.18. A pattern read wrongly would leave a
// tint: blue samples taken for red would give 0.225.
TEST(DngWriter, GreySceneDevelopsToTheSameGreyForEveryPattern) {
    for (const Cfa cfa : {Cfa::RGGB, Cfa::BGGR, Cfa::GRBG, Cfa::GBRG}) {
        SCOPED_TRACE(static_cast<int>(cfa));
        DngOptions options = sized(96, 64);
        options.cfa = cfa;
        options.scene = [](int, int) { return LinearRgb{0.18, 0.18, 0.18}; };
        Opened file(writeDng(options));
        ASSERT_EQ(LIBRAW_SUCCESS, file.status());
        const Processed image = develop(file);
        ASSERT_NE(nullptr, image);
        expectColour({0.18, 0.18, 0.18}, pixelAt(*image, 48, 32), 0.002);
    }
}

// The compressed codings through LibRaw's zlib and libjpeg paths: every tile, the edge
// tiles that reach past the picture included, develops to the scene's colours.
TEST(DngWriter, CompressedTilesDevelopTheScene) {
    struct Case {
        RawCoding coding;
        int width, height;
        double tolerance;  // lossy JPEG moves colours a little
    };
    for (const Case& c : {Case{RawCoding::DeflateFloat, 200, 150, 0.002}, Case{RawCoding::LossyJpeg, 240, 160, 0.02}}) {
        SCOPED_TRACE(static_cast<int>(c.coding));
        DngOptions options = sized(c.width, c.height);
        options.coding = c.coding;
        Opened file(writeDng(options));
        ASSERT_EQ(LIBRAW_SUCCESS, file.status());
        const Processed image = develop(file);
        ASSERT_NE(nullptr, image);
        ASSERT_EQ(c.width, image->width);
        ASSERT_EQ(c.height, image->height);
        // Inside each quadrant, and in the last tile row and column (64 x 48 tiles).
        for (const auto& [x, y] : {std::pair{10, 10}, std::pair{c.width - 10, 10}, std::pair{10, c.height - 5},
                                  std::pair{c.width - 3, c.height - 3}, std::pair{c.width / 2 + 40, c.height / 2 + 30}}) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            expectColour(defaultScene(x, y, c.width, c.height), pixelAt(*image, x, y), c.tolerance);
        }
    }
}

// Lossless JPEG through LibRaw's own decoder: every sample comes back exactly, the edge
// tiles that reach past the picture included, for a camera's 14 bits above a black level
// and for the full 16 bits. The scene is noise over all of the range and beyond, so that
// the differences take every length and sign, and clipped runs repeat.
TEST(DngWriter, LosslessTilesUnpackToExactlyTheWrittenSamples) {
    struct Case {
        int bits, black;
    };
    for (const Case& c : {Case{14, 512}, Case{16, 0}}) {
        SCOPED_TRACE(c.bits);
        DngOptions options = sized(200, 150);
        options.coding = RawCoding::LosslessJpeg;
        options.losslessBits = c.bits;
        options.losslessBlack = c.black;
        // The value depends on x and y alone, so the file and the later call of losslessSamples
        // see the same noise. The unsigned product wraps by definition. v runs from -0.1 to just
        // under 1.1, so about a twelfth of the sites fall below 0 and as many above 1.
        options.scene = [](int x, int y) {
            std::uint32_t h = static_cast<std::uint32_t>(x * 7919 + y * 104729) * 2654435761u;
            h ^= h >> 13;
            const double v = static_cast<double>(h % 100000) / 100000.0 * 1.2 - 0.1;
            return LinearRgb{v, v, v};
        };
        Opened file(writeDng(options));
        ASSERT_EQ(LIBRAW_SUCCESS, file.status());
        // Only unpacked, not developed: black subtraction, white balance and demosaicing would
        // change the samples that have to match exactly.
        ASSERT_EQ(LIBRAW_SUCCESS, file.processor().unpack());
        const libraw_rawdata_t& raw = file.processor().imgdata.rawdata;
        // LibRaw fills raw_image for one sample per site and leaves it null for layouts with
        // several colours per pixel, so it is checked before it is read.
        ASSERT_NE(nullptr, raw.raw_image);
        // The raw size must equal the picture's, without margins, for the flat comparison below to
        // line up: 200 × 150 = 30000 samples, row after row.
        ASSERT_EQ(200, raw.sizes.raw_width);
        ASSERT_EQ(150, raw.sizes.raw_height);
        const std::vector<std::uint16_t> expected = losslessSamples(options);
        // Guards the test itself: the expected samples must contain the highest code, 16383 for 14
        // bits and 65535 for 16, or the top of the range would go untested.
        ASSERT_EQ(std::find(expected.begin(), expected.end(), (1 << c.bits) - 1) == expected.end(), false);
        const std::vector<std::uint16_t> unpacked(raw.raw_image, raw.raw_image + expected.size());
        EXPECT_EQ(expected, unpacked);
    }
}

TEST(DngWriter, TiledCodingsRefuseWhatTheyCannotHold) {
    DngOptions mono = sized(64, 48);
    mono.monochrome = true;
    // Lossy tiles hold RGB pixels, which a picture with one sample per pixel cannot supply.
    mono.coding = RawCoding::LossyJpeg;
    EXPECT_THROW(writeDng(mono), std::invalid_argument);
    DngOptions oddTiles = sized(64, 48);
    oddTiles.coding = RawCoding::DeflateFloat;
    // 40 is not a multiple of 16; the tile height stays at its valid default of 48, so the width
    // alone must cause the exception.
    oddTiles.tileWidth = 40;
    EXPECT_THROW(writeDng(oddTiles), std::invalid_argument);
}

TEST(WriteJpeg, IsABaselineJpegThatLibRawsJpegReaderAccepts) {
    // Neither side is a multiple of the 8 pixel JPEG block, so the right and bottom blocks are
    // only partly used.
    const std::vector<std::uint8_t> jpeg = writeJpeg(33, 17, 200);
    // Four bytes leave room for separate start and end markers, and keep size() - 2 below from
    // wrapping around in unsigned arithmetic.
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(0xFF, jpeg[0]);
    EXPECT_EQ(0xD8, jpeg[1]);
    EXPECT_EQ(0xFF, jpeg[jpeg.size() - 2]);
    EXPECT_EQ(0xD9, jpeg[jpeg.size() - 1]);
    // Not a RAW file, so LibRaw refuses it outright.
    EXPECT_NE(LIBRAW_SUCCESS, Opened(jpeg).status());
}

// What the decoding tests expect of each generated file.
enum class ColourData { good, zeroFirstMultiplier, noMatrix, notChecked };

// The table below fills this by position, so the order of the fields matters. A row for a file
// that must not open can stop after opens, since the test reads nothing further from it.
struct Expected {
    const char* name;
    bool opens;
    // Size in sensor orientation, before the flip: the quarter-turned file is listed as 120 x 80
    // with flip 6.
    int width = 0, height = 0, flip = 0, colors = 0;
    // For a file that opens, nullopt is a demand and not a blank: the test then requires
    // LIBRAW_NO_THUMBNAIL. The monochrome row relies on this default.
    std::optional<LibRaw_image_formats> preview = std::nullopt;
    ColourData colour = ColourData::notChecked;
};

// A row whose name is not in the fixture set fails the test, but a fixture without a row here goes
// unchecked: add a row with each new file.
const Expected expectations[] = {
    {"bayer-6000x4000.dng", true, 6000, 4000, 0, 3, LIBRAW_IMAGE_JPEG, ColourData::good},
    {"lossless-6000x4000.dng", true, 6000, 4000, 0, 3, LIBRAW_IMAGE_JPEG, ColourData::good},
    {"quarter-turned.dng", true, 120, 80, 6, 3, std::nullopt, ColourData::good},
    {"mono.dng", true, 64, 48, 0, 1},
    {"elongated.dng", true, 1200, 24, 0, 3, std::nullopt, ColourData::good},
    {"grey18.dng", true, 96, 64, 0, 3, std::nullopt, ColourData::good},
    {"small-grbg.dng", true, 200, 150, 0, 3, std::nullopt, ColourData::good},
    {"jpeg-preview.dng", true, 64, 48, 0, 3, LIBRAW_IMAGE_JPEG, ColourData::good},
    {"bitmap-preview.dng", true, 64, 48, 0, 3, LIBRAW_IMAGE_BITMAP, ColourData::good},
    {"no-preview.dng", true, 64, 48, 0, 3, std::nullopt, ColourData::good},
    {"gps-preview.dng", true, 64, 48, 0, 3, LIBRAW_IMAGE_JPEG, ColourData::good},
    {"zero-multiplier.dng", true, 64, 48, 0, 3, std::nullopt, ColourData::zeroFirstMultiplier},
    {"no-matrix.dng", true, 64, 48, 0, 3, std::nullopt, ColourData::noMatrix},
    {"deflate-float.dng", true, 200, 150, 0, 3, std::nullopt, ColourData::good},
    {"lossy-jpeg.dng", true, 240, 160, 0, 3, std::nullopt, ColourData::good},
    {"ordinary.jpg", false},
    {"text.txt", false},
};

TEST(FixtureSet, EachFileReadsAsTheDecodingTestsExpect) {
    const std::vector<NamedFixture> set = fixtureSet();
    for (const Expected& expected : expectations) {
        SCOPED_TRACE(expected.name);
        const auto fixture =
            std::find_if(set.begin(), set.end(), [&](const NamedFixture& f) { return f.name == expected.name; });
        ASSERT_NE(set.end(), fixture);
        // Lives for one turn of the loop, so the bytes and the processor of a 24-megapixel file
        // are released before the next file is opened.
        Opened file(fixture->bytes());
        if (!expected.opens) {
            EXPECT_NE(LIBRAW_SUCCESS, file.status());
            continue;
        }
        ASSERT_EQ(LIBRAW_SUCCESS, file.status());
        EXPECT_EQ(expected.width, file.sizes().width);
        EXPECT_EQ(expected.height, file.sizes().height);
        EXPECT_EQ(expected.flip, file.sizes().flip);
        EXPECT_EQ(expected.colors, file.processor().imgdata.idata.colors);

        const float* mul = file.color().cam_mul;
        const double matrix = matrixMagnitude(file.color());
        switch (expected.colour) {
            case ColourData::good:
                EXPECT_TRUE(mul[0] > 0 && mul[1] > 0 && mul[2] > 0) << mul[0] << " " << mul[1] << " " << mul[2];
                EXPECT_GT(matrix, 1e-6);
                break;
            // Without an as-shot white balance LibRaw reports a first multiplier of 0, while the
            // camera table still supplies the matrix.
            case ColourData::zeroFirstMultiplier:
                EXPECT_EQ(0.0f, mul[0]);
                EXPECT_GT(matrix, 1e-6);
                break;
            case ColourData::noMatrix:
                EXPECT_TRUE(mul[0] > 0 && mul[1] > 0 && mul[2] > 0) << mul[0] << " " << mul[1] << " " << mul[2];
                // An exact comparison is right here: the sum of absolute values of entries that
                // were never filled is exactly 0.
                EXPECT_EQ(0.0, matrix);
                break;
            case ColourData::notChecked: break;
        }

        int unpackStatus = 0;
        const Processed preview = thumbnail(file, unpackStatus);
        if (expected.preview) {
            ASSERT_NE(nullptr, preview);
            EXPECT_EQ(*expected.preview, preview->type);
        } else {
            // The status proves that the file has no preview, where a null pointer alone could
            // also come from one that failed to load.
            EXPECT_EQ(LIBRAW_NO_THUMBNAIL, unpackStatus);
            EXPECT_EQ(nullptr, preview);
        }
    }
}

TEST(FixtureSet, MonochromeFileDevelopsToOneChannel) {
    const std::vector<NamedFixture> set = fixtureSet();
    const auto mono = std::find_if(set.begin(), set.end(), [](const NamedFixture& f) { return f.name == "mono.dng"; });
    ASSERT_NE(set.end(), mono);
    Opened file(mono->bytes());
    ASSERT_EQ(LIBRAW_SUCCESS, file.status());
    // The result has one sample per pixel, so pixelAt, which steps by three, must not be used on
    // it.
    const Processed image = develop(file);
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(LIBRAW_IMAGE_BITMAP, image->type);
    EXPECT_EQ(1, image->colors);
}

}  // namespace
}  // namespace tavimero::fixture
