// RawDecoder.embeddedJpeg and RawDecoder.whiteBalance through the Windows DLL.
#include <gtest/gtest.h>

#include "allocation_sweep.h"
#include "fake_jvm.h"
#include "import_hooks.h"
#include "raw_exports.h"

namespace tavimero::testing {
namespace {

// Runs the preview and white-balance exports on fixture files held in a fake JVM, checking both
// the returned array and how the call treated the JVM. The first two tests take one file that has
// the data and then inputs that must give null. The last two break the surroundings instead: the
// JVM refuses the result array, or allocations fail in turn. Every test ends by comparing the
// JVM's recorded violations with this empty list.
const std::vector<std::string> none;

TEST(EmbeddedJpeg, PreviewOrNull) {
    FakeJvm jvm;
    const jbyteArray jpeg = embeddedJpegExport()(jvm.env(), nullptr, jvm.byteArray(fixture("jpeg-preview.dng")));
    const auto bytes = jvm.bytes(jpeg);
    ASSERT_TRUE(bytes.has_value());
    // Stops the test on a short array, since the two reads below index it unchecked; FF D8 is the
    // marker that starts a JPEG stream.
    ASSERT_GT(bytes->size(), 4u);
    EXPECT_EQ((*bytes)[0], 0xFF);
    EXPECT_EQ((*bytes)[1], 0xD8);
    EXPECT_EQ(jvm.regionWrites(jpeg), 1);
    for (const char* name : {"bitmap-preview.dng", "no-preview.dng", "ordinary.jpg", "text.txt"})
        EXPECT_EQ(embeddedJpegExport()(jvm.env(), nullptr, jvm.byteArray(fixture(name))), nullptr) << name;
    EXPECT_EQ(embeddedJpegExport()(jvm.env(), nullptr, jvm.byteArray({})), nullptr);
    EXPECT_EQ(embeddedJpegExport()(jvm.env(), nullptr, nullptr), nullptr);
    EXPECT_EQ(jvm.violations(), none);
}

TEST(WhiteBalance, ColourDataOrNull) {
    FakeJvm jvm;
    const jfloatArray colour = whiteBalanceExport()(jvm.env(), nullptr, jvm.byteArray(fixture("small-grbg.dng")));
    const auto values = jvm.floats(colour);
    ASSERT_TRUE(values.has_value());
    ASSERT_EQ(values->size(), 12u);
    EXPECT_EQ((*values)[0], 2.0f);
    EXPECT_EQ((*values)[1], 1.0f);
    // Compared exactly: the export must give the very float that the literal 1.6f rounds to, so a
    // result one rounding step away fails.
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
    const jbyteArray file = jvm.byteArray(fixture("jpeg-preview.dng"));
    AllocationHooks hooks(tavimeroRaw().module());
    jvm.failNextCreation();
    EXPECT_EQ(embeddedJpegExport()(jvm.env(), nullptr, file), nullptr);
    EXPECT_EQ(jvm.pendingException(), "java/lang/OutOfMemoryError");
    // JNI permits few calls while an exception is pending, so it is cleared before the next export
    // runs.
    jvm.clearException();
    EXPECT_EQ(hooks.liveAllocations(), 0u) << "the preview record is released";
    jvm.failNextCreation();
    EXPECT_EQ(whiteBalanceExport()(jvm.env(), nullptr, file), nullptr);
    EXPECT_EQ(jvm.pendingException(), "java/lang/OutOfMemoryError");
    jvm.clearException();
    EXPECT_EQ(hooks.liveAllocations(), 0u);
    EXPECT_EQ(jvm.violations(), none);
}

TEST(CameraData, ExhaustedMemoryAnywhereGivesNullOrTheSameResult) {
    FakeJvm jvm;
    const jbyteArray file = jvm.byteArray(fixture("jpeg-preview.dng"));
    const auto jpeg = jvm.bytes(embeddedJpegExport()(jvm.env(), nullptr, file));
    const auto colour = jvm.floats(whiteBalanceExport()(jvm.env(), nullptr, file));
    ASSERT_TRUE(jpeg && colour);
    // Declared outside the lambdas because the first stores the array and the second reads it. As
    // a jobject it can hold the byte array here and the float array in the second sweep.
    jobject result = nullptr;
    failEachAllocationInTurn(
        [&] { return (result = embeddedJpegExport()(jvm.env(), nullptr, file)) != nullptr; },
        [&](bool produced) {
            if (produced) EXPECT_EQ(jvm.bytes(result), jpeg) << "the call went on";
        },
        2);
    failEachAllocationInTurn(
        [&] { return (result = whiteBalanceExport()(jvm.env(), nullptr, file)) != nullptr; },
        [&](bool produced) {
            if (produced) EXPECT_EQ(jvm.floats(result), colour) << "the call went on";
        },
        2);
    EXPECT_EQ(jvm.violations(), none);
}

}  // namespace
}  // namespace tavimero::testing
