// The RAF writer's files as the project's LibRaw reads them: Fujifilm's compressed loader,
// the body named, its pattern (X-Trans or Bayer), crop, white balance and black levels, the
// preview, and every sample of the frame back exactly as written, through blocks, narrow
// last blocks, flat areas, noise over the whole range and each bit depth.
// (bench/maker_raw_bench.sh holds the 24-megapixel files against plain upstream LibRaw.)
#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture_set.h"
#include "fuji_raf_writer.h"
#include "raw_store.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVIMERO_SANITIZED 1
#endif
#endif

namespace tavimero::fixture {
namespace {

using tavimero::testing::firstDifference;

class Opened {
public:
    explicit Opened(const std::vector<std::uint8_t>& bytes) : bytes_(bytes), processor_(std::make_unique<LibRaw>(0)) {
        processor_->set_dataerror_handler(noteDataError, &dataError_);
        status_ = processor_->open_buffer(bytes_.data(), bytes_.size());
    }
    int status() const { return status_; }
    bool dataError() const { return dataError_; }
    LibRaw& processor() { return *processor_; }
    std::string loader() {
        libraw_decoder_info_t info{};
        processor_->get_decoder_info(&info);
        return info.decoder_name ? info.decoder_name : "";
    }

private:
    static void noteDataError(void* seen, const char*, const INT64) { *static_cast<bool*>(seen) = true; }
    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<LibRaw> processor_;
    bool dataError_ = false;
    int status_;
};

std::uint32_t noise(int x, int y) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12;
    return h;
}

struct BodyCase {
    const char* name;
    FujiRafOptions options;
    const char* model;
    unsigned filters;
    int visibleWidth, visibleHeight, topMargin, leftMargin;
};

// The bodies' own frames: LibRaw knows them, crops them as it crops the camera's and reads
// back the 24 and 26 million samples.
TEST(FujiRafWriter, EachBodysFileUnpacksToExactlyTheWrittenSamplesAndNamesTheBody) {
#ifdef TAVIMERO_SANITIZED
    GTEST_SKIP() << "a minute under the sanitizers: the small frames below carry the coding there";
#endif
    const BodyCase cases[] = {
        {"X-T30 II, X-Trans", fujiXT30II(), "X-T30 II", 9, 6246, 4170, 6, 0},
        {"X-T200, Bayer", fujiXT200(), "X-T200", 0xB4B4B4B4, 6000, 4000, 16, 24},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FujiRaf written = writeFujiRaf(c.options);
        Opened file(written.file);
        ASSERT_EQ(file.status(), LIBRAW_SUCCESS);
        LibRaw& p = file.processor();
        EXPECT_EQ(file.loader(), "fuji_compressed_load_raw()");
        EXPECT_STREQ(p.imgdata.idata.make, "Fujifilm");
        EXPECT_STREQ(p.imgdata.idata.model, c.model);
        EXPECT_EQ(p.imgdata.idata.filters, c.filters);
        EXPECT_EQ(p.imgdata.sizes.raw_width, c.options.width);
        EXPECT_EQ(p.imgdata.sizes.raw_height, c.options.height);
        EXPECT_EQ(p.imgdata.sizes.width, c.visibleWidth);
        EXPECT_EQ(p.imgdata.sizes.height, c.visibleHeight);
        EXPECT_EQ(p.imgdata.sizes.top_margin, c.topMargin);
        EXPECT_EQ(p.imgdata.sizes.left_margin, c.leftMargin);
        EXPECT_NE(p.imgdata.color.cam_xyz[0][0], 0.0f);  // LibRaw's matrix for the body
        for (int y = 0; y < 6 && c.filters == 9; ++y)
            for (int x = 0; x < 6; ++x) {
                EXPECT_EQ(p.imgdata.idata.xtrans_abs[y][x], fujiSiteColour(FujiSensor::XTrans, x, y));
            }
        ASSERT_EQ(p.unpack(), LIBRAW_SUCCESS);
        EXPECT_FALSE(file.dataError());
        EXPECT_EQ(firstDifference(testing::rawStoreSamples(p), written.samples), "");
        EXPECT_EQ(p.imgdata.color.maximum, 16383u);
    }
}

struct CodingCase {
    const char* name;
    int width, height, bits;
    std::function<std::uint16_t(int x, int y, int max)> sample;
};

// Frames that reach each of the coding's paths: one block and several, last blocks of 24
// columns, odd numbers of lines, flat frames (the statistics falling to codes of one bit) at
// 0, at the white level and in between, steps, noise over the whole range, isolated bright
// sites on a flat frame (differences past the unary limit, coded in full), alternating black
// and white (the largest differences, each wrapped round the range), and each depth.
const CodingCase codingCases[] = {
    {"one block", 768, 36, 14, {}},
    {"two blocks, the last of 24 columns", 792, 42, 14, {}},
    {"three blocks, the last of 24", 1560, 42, 14, {}},
    {"three whole blocks", 2304, 36, 14, {}},
    {"eleven lines", 768, 66, 14, {}},
    {"flat at 1000", 1560, 48, 14, [](int, int, int) { return std::uint16_t{1000}; }},
    {"flat at 0", 792, 36, 14, [](int, int, int) { return std::uint16_t{0}; }},
    {"flat at the white level", 792, 36, 14, [](int, int, int max) { return static_cast<std::uint16_t>(max); }},
    {"flat bands and steps", 1560, 60, 14,
     [](int x, int y, int) { return static_cast<std::uint16_t>(y < 18 ? 512 : (x / 37 % 2 ? 1000 : 9000 + y)); }},
    {"noise over the whole range", 1560, 36, 14,
     [](int x, int y, int max) { return static_cast<std::uint16_t>(noise(x, y) & max); }},
    {"isolated white sites on a flat frame", 1560, 42, 14,
     [](int x, int y, int max) { return static_cast<std::uint16_t>(noise(x, y) % 97 == 0 ? max : 1000); }},
    {"black and white alternating", 792, 42, 14,
     [](int x, int y, int max) { return static_cast<std::uint16_t>((x + y / 2) % 3 ? 0 : max); }},
    {"12 bits, the scene", 1560, 36, 12, {}},
    {"12 bits, noise", 792, 36, 12,
     [](int x, int y, int max) { return static_cast<std::uint16_t>(noise(x, y) & max); }},
    {"16 bits, noise", 792, 36, 16,
     [](int x, int y, int max) { return static_cast<std::uint16_t>(noise(x, y) & max); }},
};

TEST(FujiRafWriter, LibRawReadsBackEverySampleWrittenInBothCodings) {
    for (const FujiSensor sensor : {FujiSensor::XTrans, FujiSensor::Bayer})
        for (const CodingCase& c : codingCases) {
            SCOPED_TRACE(std::string(sensor == FujiSensor::XTrans ? "X-Trans, " : "Bayer, ") + c.name);
            FujiRafOptions options =
                smallFujiVariant(sensor == FujiSensor::XTrans ? fujiXT30II() : fujiXT200(), c.width, c.height);
            options.bits = c.bits;
            options.black = c.bits == 12 ? 256 : 1024;
            if (c.sample)
                for (int y = 0; y < c.height; ++y)
                    for (int x = 0; x < c.width; ++x) options.samples.push_back(c.sample(x, y, (1 << c.bits) - 1));
            const FujiRaf written = writeFujiRaf(options);
            // Lossless: the written frame is the one given.
            if (c.sample) { EXPECT_EQ(firstDifference(written.samples, options.samples), ""); }
            Opened file(written.file);
            ASSERT_EQ(file.status(), LIBRAW_SUCCESS);
            EXPECT_EQ(file.loader(), "fuji_compressed_load_raw()");
            EXPECT_EQ(file.processor().imgdata.sizes.raw_width, c.width);
            EXPECT_EQ(file.processor().imgdata.sizes.raw_height, c.height);
            ASSERT_EQ(file.processor().unpack(), LIBRAW_SUCCESS);
            EXPECT_FALSE(file.dataError());
            EXPECT_EQ(firstDifference(testing::rawStoreSamples(file.processor()), written.samples), "");
        }
}

// Fujifilm's lossy coding: each line's differences quantised by its q_base, flat places by
// the fixed tables of q_base 0 to 2. LibRaw holds exactly what the writer says it decodes to,
// each sample within its line's q_base of the frame's, for one q_base throughout, q_bases that
// change line by line (the main table set up again), the scene, noise and flat frames.
TEST(FujiRafWriter, LossyFilesUnpackToTheSamplesTheWriterGivesWithinTheirQuantisation) {
    struct LossyCase {
        const char* name;
        std::vector<std::uint8_t> qBases;
        std::function<std::uint16_t(int x, int y)> sample;  // empty: the scene
    };
    const LossyCase cases[] = {
        {"q_base 0", {0}, {}},
        {"q_base 1", {1}, {}},
        {"q_bases 2, 3, 4 in turn", {2, 3, 4}, {}},
        {"q_bases 1 and 9 in turn, noise",
         {1, 9},
         [](int x, int y) { return static_cast<std::uint16_t>(noise(x, y) & 0x3FFF); }},
        {"q_base 3, a flat frame with steps",
         {3},
         [](int x, int y) { return static_cast<std::uint16_t>(x / 50 % 2 ? 1024 : 1030 + y % 3); }},
    };
    for (const FujiSensor sensor : {FujiSensor::XTrans, FujiSensor::Bayer})
        for (const LossyCase& c : cases) {
            SCOPED_TRACE(std::string(sensor == FujiSensor::XTrans ? "X-Trans, " : "Bayer, ") + c.name);
            FujiRafOptions options =
                smallFujiVariant(sensor == FujiSensor::XTrans ? fujiXT30II() : fujiXT200(), 1560, 60);
            options.lossyQBases = c.qBases;
            if (c.sample)
                for (int y = 0; y < options.height; ++y)
                    for (int x = 0; x < options.width; ++x) options.samples.push_back(c.sample(x, y));
            FujiRafOptions exact = options;
            exact.lossyQBases.clear();
            const std::vector<std::uint16_t> frame = writeFujiRaf(exact).samples;
            const FujiRaf written = writeFujiRaf(options);
            int worst = 0;
            for (std::size_t i = 0; i < frame.size(); ++i) {
                const int line = static_cast<int>(i / options.width / 6);
                const int error = std::abs(frame[i] - written.samples[i]);
                EXPECT_LE(error, c.qBases[line % c.qBases.size()]) << "sample " << i;
                worst = std::max(worst, error);
                if (error > c.qBases[line % c.qBases.size()]) break;
            }
            if (c.qBases == std::vector<std::uint8_t>{0}) { EXPECT_EQ(worst, 0); }
            Opened file(written.file);
            ASSERT_EQ(file.status(), LIBRAW_SUCCESS);
            EXPECT_EQ(file.loader(), "fuji_compressed_load_raw()");
            ASSERT_EQ(file.processor().unpack(), LIBRAW_SUCCESS);
            EXPECT_FALSE(file.dataError());
            EXPECT_EQ(firstDifference(testing::rawStoreSamples(file.processor()), written.samples), "");
        }
}

// The small files carry what the camera's do: the preview as a JPEG of its size, the as-shot
// white balance, the black level of every site, a picture cropped on even margins, and they
// develop (X-Trans at full size only from 512 x 512 on, where LibRaw's demosaicing begins).
TEST(FujiRafWriter, PreviewWhiteBalanceAndBlackLevelAreTheCamerasAndTheFileDevelops) {
    for (const FujiRafOptions& options :
         {smallFujiVariant(fujiXT30II(), 768, 528), smallFujiVariant(fujiXT200(), 1560, 96)}) {
        SCOPED_TRACE(options.model);
        Opened file(writeFujiRaf(options).file);
        ASSERT_EQ(file.status(), LIBRAW_SUCCESS);
        LibRaw& p = file.processor();
        EXPECT_STREQ(p.imgdata.idata.model, options.model.c_str());
        EXPECT_EQ(p.imgdata.sizes.width, options.width - 12);
        EXPECT_EQ(p.imgdata.sizes.height, options.height - 12);
        EXPECT_EQ(p.imgdata.sizes.top_margin, 6);
        EXPECT_EQ(p.imgdata.sizes.left_margin, 6);
        const float* mul = p.imgdata.color.cam_mul;
        EXPECT_FLOAT_EQ(mul[0] / mul[1], 2.0f);
        EXPECT_FLOAT_EQ(mul[2] / mul[1], 1.6f);
        const int side = options.sensor == FujiSensor::XTrans ? 6 : 2;
        EXPECT_EQ(p.imgdata.color.cblack[4], static_cast<unsigned>(side));
        EXPECT_EQ(p.imgdata.color.cblack[5], static_cast<unsigned>(side));
        for (int i = 0; i < side * side; ++i) EXPECT_EQ(p.imgdata.color.cblack[6 + i], 1024u) << i;

        ASSERT_EQ(p.unpack_thumb(), LIBRAW_SUCCESS);
        EXPECT_EQ(p.imgdata.thumbnail.tformat, LIBRAW_THUMBNAIL_JPEG);
        EXPECT_EQ(p.imgdata.thumbnail.twidth, 160);
        EXPECT_EQ(p.imgdata.thumbnail.theight, 120);
        int error = 0;
        libraw_processed_image_t* thumb = p.dcraw_make_mem_thumb(&error);
        ASSERT_NE(thumb, nullptr);
        EXPECT_EQ(thumb->type, LIBRAW_IMAGE_JPEG);
        ASSERT_GT(thumb->data_size, 2u);
        EXPECT_EQ(thumb->data[0], 0xFF);
        EXPECT_EQ(thumb->data[1], 0xD8);
        LibRaw::dcraw_clear_mem(thumb);

        ASSERT_EQ(p.unpack(), LIBRAW_SUCCESS);
#ifdef TAVIMERO_SANITIZED
        if (options.sensor == FujiSensor::XTrans) continue;  // 20 s of X-Trans demosaicing there
#endif
        EXPECT_EQ(p.dcraw_process(), LIBRAW_SUCCESS);
    }
}

// The small files of the fixture set (the decoding tests, the determinism listing, the DLL's
// comparison, the fuzzer) are the bodies' own; the claims open as the body and refuse to unpack
// what they do not hold.
TEST(FujiRafWriter, TheSmallFixturesAndTheClaimsOpenAsTheBody) {
    for (const auto& [name, options] : smallFujiRafs()) {
        SCOPED_TRACE(name);
        const FujiRaf written = writeFujiRaf(options);
        EXPECT_LT(written.file.size(), std::size_t{512} << 10);
        Opened file(written.file);
        ASSERT_EQ(file.status(), LIBRAW_SUCCESS);
        EXPECT_EQ(file.processor().imgdata.idata.model, options.model);
        ASSERT_EQ(file.processor().unpack(), LIBRAW_SUCCESS);
        EXPECT_EQ(firstDifference(testing::rawStoreSamples(file.processor()), written.samples), "");
        EXPECT_EQ(file.processor().unpack_thumb(), LIBRAW_SUCCESS);
    }
    for (const NamedFixture& claim : fujiClaims()) {
        SCOPED_TRACE(claim.name);
        const std::vector<std::uint8_t> bytes = claim.bytes();
        EXPECT_LT(bytes.size(), std::size_t{64} << 10);
        Opened file(bytes);
        ASSERT_EQ(file.status(), LIBRAW_SUCCESS);
        EXPECT_STREQ(file.processor().imgdata.idata.model, "X-T30 II");
        EXPECT_EQ(file.loader(), "fuji_compressed_load_raw()");
        // (A byte more: the blocks decode, to other samples; the directories: the header's frame.)
        if (claim.name.find("a-byte-more") == std::string::npos &&
            claim.name.find("directories") == std::string::npos) {
            EXPECT_NE(file.processor().unpack(), LIBRAW_SUCCESS);
        }
    }
}

// A picture of odd sides in its frame: LibRaw takes the camera's crop as it is recorded,
// from the RAFData table (X-Trans) or the picture's size (Bayer), centred on even margins.
TEST(FujiRafWriter, PicturesOfOddSidesAreCroppedAsRecorded) {
    for (FujiRafOptions options : {smallFujiVariant(fujiXT30II(), 1560, 60), smallFujiVariant(fujiXT200(), 1560, 60)}) {
        SCOPED_TRACE(options.model);
        options.visibleWidth = 1545;
        options.visibleHeight = 45;
        Opened file(writeFujiRaf(options).file);
        ASSERT_EQ(file.status(), LIBRAW_SUCCESS);
        EXPECT_EQ(file.processor().imgdata.sizes.width, 1545);
        EXPECT_EQ(file.processor().imgdata.sizes.height, 45);
        EXPECT_EQ(file.processor().imgdata.sizes.left_margin, 6);
        EXPECT_EQ(file.processor().imgdata.sizes.top_margin, 6);
        ASSERT_EQ(file.processor().unpack(), LIBRAW_SUCCESS);
        EXPECT_EQ(file.processor().dcraw_process(),
                  options.sensor == FujiSensor::Bayer ? LIBRAW_SUCCESS : LIBRAW_IO_ERROR);
    }
}

TEST(FujiRafWriter, RefusesWhatTheCodingCannotHold) {
    const auto with = [](std::function<void(FujiRafOptions&)> change) {
        FujiRafOptions o = smallFujiVariant(fujiXT30II(), 792, 24);
        change(o);
        return o;
    };
    const FujiRafOptions cases[] = {
        with([](FujiRafOptions& o) { o.width = 780; }),  // not a multiple of 24
        with([](FujiRafOptions& o) { o.width = 744; }),  // less than a block
        with([](FujiRafOptions& o) { o.height = 26; }),  // not whole lines
        with([](FujiRafOptions& o) { o.bits = 13; }),
        with([](FujiRafOptions& o) { o.previewWidth = 0; }),
        with([](FujiRafOptions& o) { o.samples.assign(792 * 24, 1 << 14); }),  // past the depth
    };
    for (const FujiRafOptions& o : cases) EXPECT_THROW(writeFujiRaf(o), std::invalid_argument);
}

}  // namespace
}  // namespace tavimero::fixture
