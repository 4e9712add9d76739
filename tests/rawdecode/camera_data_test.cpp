// RawDecoder.embeddedJpeg and RawDecoder.whiteBalance through the Windows DLL.
#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <array>
#include <memory>

#include "allocation_sweep.h"
#include "fake_jvm.h"
#include "import_hooks.h"
#include "raw_exports.h"
#include "recent_cameras.h"

namespace tavimero::testing {
namespace {

// The expected value of jvm.violations() at the end of each test.
const std::vector<std::string> none;

TEST(EmbeddedJpeg, PreviewOrNull) {
    FakeJvm jvm;
    const jbyteArray jpeg = embeddedJpegExport()(jvm.env(), nullptr, jvm.byteArray(fixture("jpeg-preview.dng")));
    const auto bytes = jvm.bytes(jpeg);
    ASSERT_TRUE(bytes.has_value());
    // Stops the test before the indexing below could run past a short result.
    ASSERT_GT(bytes->size(), 4u);
    // FF D8 is the start-of-image marker that opens a JPEG stream.
    EXPECT_EQ((*bytes)[0], 0xFF);
    EXPECT_EQ((*bytes)[1], 0xD8);
    // The result must reach the Java array in a single region write, not in pieces.
    EXPECT_EQ(jvm.regionWrites(jpeg), 1);
    for (const char* name : {"bitmap-preview.dng", "no-preview.dng", "ordinary.jpg", "text.txt"})
        EXPECT_EQ(embeddedJpegExport()(jvm.env(), nullptr, jvm.byteArray(fixture(name))), nullptr) << name;
    // An array of length zero and a null reference are separate cases; both give null.
    EXPECT_EQ(embeddedJpegExport()(jvm.env(), nullptr, jvm.byteArray({})), nullptr);
    EXPECT_EQ(embeddedJpegExport()(jvm.env(), nullptr, nullptr), nullptr);
    EXPECT_EQ(jvm.violations(), none);
}

TEST(WhiteBalance, ColourDataOrNull) {
    FakeJvm jvm;
    const jfloatArray colour = whiteBalanceExport()(jvm.env(), nullptr, jvm.byteArray(fixture("small-grbg.dng")));
    const auto values = jvm.floats(colour);
    ASSERT_TRUE(values.has_value());
    // Three multipliers followed by a 3 x 3 matrix, in the layout that libRawsColourData builds
    // below.
    ASSERT_EQ(values->size(), 12u);
    // Compared exactly, without a tolerance: the third multiplier has to be the very float that
    // 1.6f denotes.
    EXPECT_EQ((*values)[0], 2.0f);
    EXPECT_EQ((*values)[1], 1.0f);
    EXPECT_EQ((*values)[2], 1.6f);
    EXPECT_EQ(jvm.regionWrites(colour), 1);
    for (const char* name : {"zero-multiplier.dng", "no-matrix.dng", "mono.dng", "ordinary.jpg", "text.txt"})
        EXPECT_EQ(whiteBalanceExport()(jvm.env(), nullptr, jvm.byteArray(fixture(name))), nullptr) << name;
    EXPECT_EQ(whiteBalanceExport()(jvm.env(), nullptr, jvm.byteArray({})), nullptr);
    EXPECT_EQ(whiteBalanceExport()(jvm.env(), nullptr, nullptr), nullptr);
    EXPECT_EQ(jvm.violations(), none);
}

TEST(CameraData, ResultArrayRefusedByTheJvmGivesNullAndReleasesEverything) {
    FakeJvm jvm;
    // Created before failNextCreation is called, so that the refused creation is the result array
    // and not this input.
    const jbyteArray file = jvm.byteArray(fixture("jpeg-preview.dng"));
    AllocationHooks hooks(tavimeroRaw().module());
    jvm.failNextCreation();
    EXPECT_EQ(embeddedJpegExport()(jvm.env(), nullptr, file), nullptr);
    EXPECT_EQ(jvm.pendingException(), "java/lang/OutOfMemoryError");
    // Without this the exception of the first call would still be pending, and the same check
    // after whiteBalance could pass on it.
    jvm.clearException();
    EXPECT_EQ(hooks.liveAllocations(), 0u) << "the preview record is released";
    jvm.failNextCreation();
    EXPECT_EQ(whiteBalanceExport()(jvm.env(), nullptr, file), nullptr);
    EXPECT_EQ(jvm.pendingException(), "java/lang/OutOfMemoryError");
    jvm.clearException();
    // Checked after each of the two calls, so a leak is pinned to the export that caused it.
    EXPECT_EQ(hooks.liveAllocations(), 0u);
    EXPECT_EQ(jvm.violations(), none);
}

TEST(CameraData, ExhaustedMemoryAnywhereGivesNullOrTheSameResult) {
    FakeJvm jvm;
    const jbyteArray file = jvm.byteArray(fixture("jpeg-preview.dng"));
    // Both results are taken unhindered first; they are the reference for calls that still produce
    // something after a failed allocation.
    const auto jpeg = jvm.bytes(embeddedJpegExport()(jvm.env(), nullptr, file));
    const auto colour = jvm.floats(whiteBalanceExport()(jvm.env(), nullptr, file));
    ASSERT_TRUE(jpeg && colour);
    jobject result = nullptr;
    failEachAllocationInTurn(
        [&] { return (result = embeddedJpegExport()(jvm.env(), nullptr, file)) != nullptr; },
        [&](bool produced) {
            if (produced) { EXPECT_EQ(jvm.bytes(result), jpeg) << "the call went on"; }
        },
        2);
    failEachAllocationInTurn(
        [&] { return (result = whiteBalanceExport()(jvm.env(), nullptr, file)) != nullptr; },
        [&](bool produced) {
            if (produced) { EXPECT_EQ(jvm.floats(result), colour) << "the call went on"; }
        },
        2);
    EXPECT_EQ(jvm.violations(), none);
}

// The camera colour data as LibRaw itself reports them right after opening the file.
std::array<float, 12> libRawsColourData(const std::vector<std::uint8_t>& file) {
    auto processor = std::make_unique<LibRaw>(0);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(processor->open_buffer(file.data(), file.size()), LIBRAW_SUCCESS);
    const auto& colour = processor->imgdata.color;
    std::array<float, 12> data{};
    // cam_mul has a fourth entry, for a second green, which is left out here.
    for (int i = 0; i < 3; i++) data[i] = colour.cam_mul[i];
    // The matrix follows row by row from index 3: row 0, column 0 lands at 3, row 1, column 2 at 8
    // and row 2, column 2 at 11, the last. The fourth row of cam_xyz is left out.
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++) data[3 + row * 3 + col] = colour.cam_xyz[row][col];
    return data;
}

// Cameras of 2022 to 2024 named by DNGs without a colour matrix: LibRaw's own table
// decides, each model has a matrix of its own, and decode develops through it (the
// same samples under a camera that LibRaw does not know keep their raw colours).
TEST(CameraData, RecentCamerasGetLibRawsColourDataForTheirModel) {
    FakeJvm jvm;
    // The baseline for the last check in the loop: the decode of the file whose colours stay raw,
    // at limit 0, as for each camera below.
    const auto raw = jvm.ints(decodeExport()(jvm.env(), nullptr, jvm.byteArray(fixture("no-matrix.dng")), 0));
    ASSERT_TRUE(raw.has_value());
    std::vector<std::vector<float>> matrices;
    for (const auto& camera : fixture::recentCameras()) {
        SCOPED_TRACE(camera.make + " " + camera.model);
        const auto file = fixture(camera.file);
        const auto expected = libRawsColourData(file);
        const auto colour = jvm.floats(whiteBalanceExport()(jvm.env(), nullptr, jvm.byteArray(file)));
        ASSERT_TRUE(colour.has_value()) << "LibRaw knows the camera";
        EXPECT_EQ(*colour, std::vector<float>(expected.begin(), expected.end()));
        // Only the nine matrix values are compared, from index 3 on, so that different multipliers
        // cannot hide a matrix shared by two models. Each camera is held against those before it,
        // which covers every pair; for the first the list is still empty.
        for (const auto& other : matrices) EXPECT_NE(std::vector<float>(colour->begin() + 3, colour->end()), other);
        matrices.emplace_back(colour->begin() + 3, colour->end());
        const auto developed = jvm.ints(decodeExport()(jvm.env(), nullptr, jvm.byteArray(file), 0));
        ASSERT_TRUE(developed.has_value());
        // Shows that the matrix reaches the pixels and is not merely reported by whiteBalance. It
        // asks only for some difference, not for particular colours.
        EXPECT_NE(*developed, *raw);
    }
    EXPECT_EQ(jvm.violations(), none);
}

}  // namespace
}  // namespace tavimero::testing
