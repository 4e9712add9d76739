// The Nikon and Sony writers' files as the project's LibRaw reads them: the maker's loader,
// the model, exactly the samples written in the raw store, the preview, and a development.
// (bench/maker_raw_bench.sh holds the same files against plain upstream LibRaw.)
#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera_raws.h"
#include "raw_store.h"

namespace tavimero::fixture {
namespace {

using tavimero::testing::firstDifference;

// One file to write and what reading it back must report. The raw size is not listed, as the test
// takes it from the options' own width and height; the visible size is the smaller one that LibRaw
// reports.
struct Case {
    const char* name;
    CameraRawOptions options;
    const char* loader;  // LibRaw's decoder_name
    const char* model;   // as LibRaw names it
    int visibleWidth, visibleHeight;
};

std::vector<Case> fullSize() {
    return {{"Nikon Z6III lossless NEF", nikonZ6III(), "nikon_load_raw()", "Z6_3", 6048, 4032},
            {"Sony A7III compressed ARW", sonyA7III(), "sony_arw2_load_raw()", "ILCE-7M3", 6024, 4024},
            {"Sony A9III lossless ARW", sonyA9III(), "sony_ljpeg_load_raw()", "ILCE-9M3", 6012, 4020}};
}

// Both status codes start at -1, which is not LIBRAW_SUCCESS (0), so a step that was never reached
// cannot pass for a success.
struct Read {
    int open = -1, unpack = -1;
    std::string loader, make, model;
    int rawWidth = 0, rawHeight = 0, width = 0, height = 0;
    std::vector<std::uint16_t> samples;
    bool dataError = false;
};

// LibRaw hands back the pointer given at registration, here the bool in the caller's Read. The
// file name and offset are ignored, as the tests ask only whether damage was met.
void noteDataError(void* seen, const char*, const INT64) { *static_cast<bool*>(seen) = true; }

Read readBack(const std::vector<std::uint8_t>& file) {
    Read out;
    auto processor = std::make_unique<LibRaw>(0);
    // LibRaw can meet damaged data and still return success from unpack, hence a flag of its own
    // beside the status. It is set before opening so that no report is missed.
    processor->set_dataerror_handler(noteDataError, &out.dataError);
    // open_buffer works on the caller's bytes without copying them, so the file has to outlive the
    // processor.
    out.open = processor->open_buffer(file.data(), file.size());
    // After a failed open there is nothing to identify or unpack: unpack stays at -1 and the
    // samples stay empty.
    if (out.open != LIBRAW_SUCCESS) return out;
    libraw_decoder_info_t info{};
    processor->get_decoder_info(&info);
    // A std::string must not be built from a null pointer, so a missing decoder name becomes an
    // empty one.
    out.loader = info.decoder_name ? info.decoder_name : "";
    out.make = processor->imgdata.idata.make;
    out.model = processor->imgdata.idata.model;
    const auto& s = processor->imgdata.sizes;
    out.rawWidth = s.raw_width, out.rawHeight = s.raw_height, out.width = s.width, out.height = s.height;
    out.unpack = processor->unpack();
    out.samples = tavimero::testing::rawStoreSamples(*processor);
    return out;
}

TEST(CameraRaws, EachTwentyFourMegapixelFileUnpacksToExactlyTheWrittenSamplesAndNamesItsBody) {
    for (const Case& c : fullSize()) {
        SCOPED_TRACE(c.name);
        const CameraRaw written = writeCameraRaw(c.options);
        const Read read = readBack(written.file);
        // Fatal, because after a failed open the other fields hold their defaults and the checks
        // below would mean nothing.
        ASSERT_EQ(read.open, LIBRAW_SUCCESS);
        EXPECT_EQ(read.loader, c.loader);
        EXPECT_EQ(read.model, c.model);
        EXPECT_EQ(read.rawWidth, c.options.width);
        EXPECT_EQ(read.rawHeight, c.options.height);
        EXPECT_EQ(read.width, c.visibleWidth);
        EXPECT_EQ(read.height, c.visibleHeight);
        EXPECT_EQ(read.unpack, LIBRAW_SUCCESS);
        EXPECT_FALSE(read.dataError);
        EXPECT_EQ(firstDifference(read.samples, written.samples), "");
    }
}

// Small files of each coding, the ones the corpus and the fuzzer take, and Nikon's 12-bit
// tree: odd heights (Nikon's predictions by row parity), flat blocks (Sony's maximum and
// minimum in two places of one value), tiles of another side.
TEST(CameraRaws, SmallVariantsOfEachCodingUnpackToExactlyTheWrittenSamples) {
    CameraRawOptions nikon12 = smallVariant(nikonZ6III(), 96, 45);
    nikon12.bits = 12;
    CameraRawOptions flat = smallVariant(sonyA7III(), 64, 40);
    // The count must match the variant's 64 x 40 frame. With all samples at 1000, a block's
    // maximum equals its minimum.
    flat.samples.assign(64 * 40, 1000);
    const CameraRawOptions cases[] = {smallVariant(nikonZ6III(), 96, 45), nikon12, smallVariant(sonyA7III(), 128, 48),
                                      flat, smallVariant(sonyA9III(), 128, 64)};
    for (const CameraRawOptions& options : cases) {
        SCOPED_TRACE(options.model + " " + std::to_string(options.width) + " x " + std::to_string(options.height) +
                     ", " + std::to_string(options.bits) + " bits");
        const CameraRaw written = writeCameraRaw(options);
        const Read read = readBack(written.file);
        ASSERT_EQ(read.open, LIBRAW_SUCCESS);
        EXPECT_EQ(read.unpack, LIBRAW_SUCCESS);
        EXPECT_FALSE(read.dataError);
        EXPECT_EQ(firstDifference(read.samples, written.samples), "");
    }
}

TEST(CameraRaws, PreviewIsTheSceneJpegAndTheMultipliersAreTheCamerasWhiteBalance) {
    for (const CameraRawOptions& options :
         {smallVariant(nikonZ6III(), 96, 64), smallVariant(sonyA7III(), 128, 64), smallVariant(sonyA9III(), 128, 64)}) {
        SCOPED_TRACE(options.model);
        const CameraRaw written = writeCameraRaw(options);
        auto processor = std::make_unique<LibRaw>(0);
        ASSERT_EQ(processor->open_buffer(written.file.data(), written.file.size()), LIBRAW_SUCCESS);
        // (Sony's levels are whole numbers over 1024.)
        const float* mul = processor->imgdata.color.cam_mul;
        // Dividing by green (index 1) removes the maker's scale. One step of 1/1024 is about
        // 0.00098, so the tolerance of 0.001 covers the rounding of a level.
        EXPECT_NEAR(mul[0] / mul[1], 2.0, 1e-3);
        EXPECT_NEAR(mul[2] / mul[1], 1.6, 1e-3);
        ASSERT_EQ(processor->unpack_thumb(), LIBRAW_SUCCESS);
        int error = 0;
        libraw_processed_image_t* thumb = processor->dcraw_make_mem_thumb(&error);
        ASSERT_NE(thumb, nullptr);
        EXPECT_EQ(thumb->type, LIBRAW_IMAGE_JPEG);
        EXPECT_EQ(processor->imgdata.thumbnail.twidth, 160);
        EXPECT_EQ(processor->imgdata.thumbnail.theight, 120);
        // The size is checked before the two bytes are read; FF D8 is the marker that starts a
        // JPEG.
        ASSERT_GT(thumb->data_size, 2u);
        EXPECT_EQ(thumb->data[0], 0xFF);
        EXPECT_EQ(thumb->data[1], 0xD8);
        LibRaw::dcraw_clear_mem(thumb);
        // And it develops.
        ASSERT_EQ(processor->unpack(), LIBRAW_SUCCESS);
        // Needs the unpacked samples from the step above. Only the status is checked, not the
        // developed colours.
        EXPECT_EQ(processor->dcraw_process(), LIBRAW_SUCCESS);
    }
}

// Each case breaks one rule. The same Nikon body is written at 96 x 64 with its own bit depth
// above, and the A9III body at 128 x 64, so here the 16 bits and the height of 96 are what must be
// refused; a Sony row of 100 is not a multiple of 16.
TEST(CameraRaws, SizesTheCodingsCannotHoldAreRefused) {
    CameraRawOptions nikon = smallVariant(nikonZ6III(), 96, 64);
    nikon.bits = 16;
    CameraRawOptions sonyRow = smallVariant(sonyA7III(), 100, 64);
    CameraRawOptions sonyTile = smallVariant(sonyA9III(), 128, 96);
    for (const CameraRawOptions& options : {nikon, sonyRow, sonyTile})
        EXPECT_THROW(writeCameraRaw(options), std::invalid_argument);
}

}  // namespace
}  // namespace tavimero::fixture
