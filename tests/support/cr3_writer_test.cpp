// The CR3 writer's files as LibRaw reads them: every sample of the frame back as written,
// through the CRX reader's runs, escapes and tiles; the camera named; the preview, the
// as-shot white balance and the black level that the camera records.
#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cr3_writer.h"
#include "fixture_set.h"
#include "raw_store.h"

namespace tavimero::fixture {
namespace {

class Opened {
public:
    explicit Opened(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)), processor_(std::make_unique<LibRaw>(0)) {
        status_ = processor_->open_buffer(bytes_.data(), bytes_.size());
    }
    int status() const { return status_; }
    LibRaw& processor() { return *processor_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<LibRaw> processor_;
    int status_;
};

// The first sample where LibRaw's raw store and the written frame part, or "" when none.
std::string firstDifference(const std::vector<std::uint16_t>& read, const std::vector<std::uint16_t>& written, int width) {
    if (read.size() != written.size())
        return "LibRaw holds " + std::to_string(read.size()) + " samples, the file " + std::to_string(written.size());
    for (std::size_t i = 0; i < read.size(); ++i)
        if (read[i] != written[i])
            return "sample at x " + std::to_string(i % width) + ", y " + std::to_string(i / width) + ": LibRaw " +
                   std::to_string(read[i]) + ", written " + std::to_string(written[i]);
    return "";
}

std::uint32_t noise(int x, int y) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12;
    return h;
}

Cr3Options small(int width, int height) {
    Cr3Options options;
    options.width = width;
    options.height = height;
    options.leftBlack = 12;
    options.topBlack = 8;
    options.previewWidth = 64;
    options.previewHeight = 48;
    return options;
}

struct CodingCase {
    const char* name;
    int width, height, tileWidth, tileHeight;
    std::function<std::uint16_t(int, int)> sample;  // empty: the scene
};

// Frames that reach each of the reader's paths: long runs in the first line (values at half
// the range, which the coding stores as 0) and in later ones (flat areas), runs that end the
// line, differences past the Golomb-Rice codes (escapes of 21 bits), and tiles whose last
// column and row are narrower.
const CodingCase codingCases[] = {
    {"the scene in one tile", 320, 200, 0, 0, {}},
    {"the scene in 3 x 2 tiles, the last ones narrower", 320, 200, 112, 120, {}},
    {"30 tiles of the smallest size, 44 x 44", 264, 220, 44, 44, {}},
    {"half the range everywhere", 96, 64, 0, 0, [](int, int) { return std::uint16_t{8192}; }},
    {"flat bands and steps",
     200,
     88,
     78,
     44,
     [](int x, int y) { return static_cast<std::uint16_t>(y < 30 ? 8192 : (x / 37 % 2 ? 1000 : 9000 + y)); }},
    {"noise over the whole range", 128, 96, 0, 0, [](int x, int y) { return static_cast<std::uint16_t>(noise(x, y) & 0x3FFF); }},
    {"black and white alternating", 100, 60, 0, 0, [](int x, int y) { return std::uint16_t((x + y / 2) % 3 ? 0 : 16383); }},
    {"runs broken by single values",
     150,
     50,
     0,
     0,
     [](int x, int y) { return static_cast<std::uint16_t>(noise(x, y) % 23 == 0 ? 8192 + noise(x, y) % 64 : 8192); }},
};

TEST(Cr3Writer, LibRawReadsBackEverySampleWritten) {
    for (const CodingCase& c : codingCases) {
        SCOPED_TRACE(c.name);
        Cr3Options options = small(c.width, c.height);
        options.tileWidth = c.tileWidth;
        options.tileHeight = c.tileHeight;
        options.rawSample = c.sample;
        Opened file(writeCr3(options));
        ASSERT_EQ(file.status(), LIBRAW_SUCCESS);
        ASSERT_EQ(file.processor().unpack(), LIBRAW_SUCCESS);
        EXPECT_EQ(file.processor().imgdata.sizes.raw_width, c.width);
        EXPECT_EQ(file.processor().imgdata.sizes.raw_height, c.height);
        EXPECT_EQ(firstDifference(testing::rawStoreSamples(file.processor()), cr3Samples(options), c.width), "");
    }
}

// The camera's own frame: LibRaw knows the body, takes its margins, colour matrix, the as-shot
// white balance and the black level, and reads back the 25.5 million samples.
TEST(Cr3Writer, TheCameraFileIsTheBodysOwn) {
    const Cr3Options options;
    Opened file(writeCr3(options));
    ASSERT_EQ(file.status(), LIBRAW_SUCCESS);
    LibRaw& processor = file.processor();
    EXPECT_STREQ(processor.imgdata.idata.make, "Canon");
    EXPECT_STREQ(processor.imgdata.idata.model, "EOS R6 Mark II");
    EXPECT_EQ(processor.imgdata.idata.filters, 0xB4B4B4B4u);  // R G / G B, the second green as colour 3
    EXPECT_EQ(processor.imgdata.sizes.raw_width, 6188);
    EXPECT_EQ(processor.imgdata.sizes.raw_height, 4120);
    EXPECT_EQ(processor.imgdata.sizes.left_margin, 154);
    EXPECT_EQ(processor.imgdata.sizes.top_margin, 96);
    EXPECT_NEAR(processor.imgdata.color.cam_mul[0] / processor.imgdata.color.cam_mul[1], 2.0, 0.01);
    EXPECT_NEAR(processor.imgdata.color.cam_mul[2] / processor.imgdata.color.cam_mul[1], 1.6, 0.01);
    EXPECT_NE(processor.imgdata.color.cam_xyz[0][0], 0.0f);
    ASSERT_EQ(processor.unpack(), LIBRAW_SUCCESS);
    EXPECT_EQ(firstDifference(testing::rawStoreSamples(processor), cr3Samples(options), options.width), "");
    EXPECT_EQ(processor.imgdata.color.maximum, 16383u);

    ASSERT_EQ(processor.unpack_thumb(), LIBRAW_SUCCESS);
    EXPECT_EQ(processor.imgdata.thumbnail.tformat, LIBRAW_THUMBNAIL_JPEG);
    EXPECT_EQ(processor.imgdata.thumbnail.twidth, 1620);
    EXPECT_EQ(processor.imgdata.thumbnail.theight, 1080);
    ASSERT_GT(processor.imgdata.thumbnail.tlength, 2u);
    EXPECT_EQ(static_cast<unsigned char>(processor.imgdata.thumbnail.thumb[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(processor.imgdata.thumbnail.thumb[1]), 0xD8);
}

// The small files of the fixture set, which the decoding tests, the determinism listing and
// the fuzzer take, are the same body's.
TEST(Cr3Writer, TheSmallFixturesOpenAsTheBody) {
    for (const NamedFixture& fixture : cr3Fixtures()) {
        SCOPED_TRACE(fixture.name);
        Opened file(fixture.bytes());
        ASSERT_EQ(file.status(), LIBRAW_SUCCESS);
        EXPECT_STREQ(file.processor().imgdata.idata.model, "EOS R6 Mark II");
        EXPECT_EQ(file.processor().unpack(), LIBRAW_SUCCESS);
        EXPECT_EQ(file.processor().unpack_thumb(), LIBRAW_SUCCESS);
    }
}

TEST(Cr3Writer, RefusesWhatTheCodingCannotHold) {
    Cr3Options odd = small(97, 64);
    EXPECT_THROW(writeCr3(odd), std::invalid_argument);
    Cr3Options narrowEdge = small(200, 64);
    narrowEdge.tileWidth = 180;  // leaves a last tile of 20 columns, 10 a plane
    EXPECT_THROW(writeCr3(narrowEdge), std::invalid_argument);
}

}  // namespace
}  // namespace tavimero::fixture
