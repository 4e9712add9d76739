/*
 * Decodes image files through the library's WIC export and compares size, pixels and error state
 * with known values. Table-driven cases cover sizes, the pixel limit, multi-frame formats and
 * failures, while single tests cover channels, alpha, paths, memory exhaustion and concurrency.
 * Most tests go through decode, which turns the Java array into a PixelArray or nullopt and
 * expects no pending exception on null. Tests that need a null path or a pending exception use
 * callWicDecode directly. After each test the inherited TearDown checks the fake JVM for JNI
 * misuse and for string characters still held.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <ostream>
#include <thread>

#include "wic_export_test.h"
#include "wic_images.h"
#include "wic_test_name.h"
#include "start_gate.h"

namespace tavimero::testing {

namespace {

// grayLevel is 0x80, so this is 0xFF808080: the same byte in each colour channel under a full
// alpha.
constexpr std::uint32_t opaqueGray = 0xFF000000u | grayLevel << 16 | grayLevel << 8 | grayLevel;

// --- Sizes ---

enum class Content { uniformGray, gradient };

struct SizeCase {
    const char* name;
    // A function rather than a path, so that building the parameter table writes no image; the
    // file is made when a test first calls it.
    const std::filesystem::path& (*file)();
    jint sizeLimit;
    jint width;
    jint height;
    // Size of the picture as stored, which stays 6000 by 4000 even when width and height come out
    // scaled to 1000 by 667.
    jint frameWidth;
    jint frameHeight;
    Content content;
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name instead
// of its raw bytes.
std::ostream& operator<<(std::ostream& out, const SizeCase& c) { return out << c.name; }

class WicDecodeSizes : public WicExportTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(WicDecodeSizes, HeaderAndPixelsMatch) {
    const SizeCase& c = GetParam();
    const std::optional<PixelArray> result = decode(c.file(), c.sizeLimit);
    // Must stop the test here on nullopt, since the lines below dereference the result.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->width, c.width);
    EXPECT_EQ(result->height, c.height);
    EXPECT_EQ(result->frameWidth, c.frameWidth);
    EXPECT_EQ(result->frameHeight, c.frameHeight);
    // A uniform picture stays uniform under averaging or nearest-pixel scaling, so the check holds
    // for any scaler. The gradient is compared word for word, which works only in cases that keep
    // its 30 by 20 size.
    if (c.content == Content::uniformGray)
        EXPECT_EQ(std::ranges::count(result->pixels, opaqueGray), static_cast<std::ptrdiff_t>(result->pixels.size()));
    else
        EXPECT_EQ(result->pixels, opaque(gradientPixels()));
}

// The limit applies to the longer side and the other side follows in proportion, rounded: 4000 *
// 1000 / 6000 = 666.67 gives 667. For the strip, 1 * 100 / 10000 = 0.01 would round to 0, but a
// side keeps at least one pixel. Zero and negative limits mean full size, and a limit at or above
// the longer side does not enlarge.
INSTANTIATE_TEST_SUITE_P(
    Cases, WicDecodeSizes,
    ::testing::Values(SizeCase{"6000x4000 at 1000", gray6000x4000Png, 1000, 1000, 667, 6000, 4000, Content::uniformGray},
                      SizeCase{"10000x1 at 100", strip10000x1Png, 100, 100, 1, 10000, 1, Content::uniformGray},
                      SizeCase{"no limit", gradient30x20Png, 0, 30, 20, 30, 20, Content::gradient},
                      SizeCase{"negative limit", gradient30x20Png, -1, 30, 20, 30, 20, Content::gradient},
                      SizeCase{"lowest limit", gradient30x20Png, INT_MIN, 30, 20, 30, 20, Content::gradient},
                      SizeCase{"limit equal to the longer side", gradient30x20Png, 30, 30, 20, 30, 20,
                               Content::gradient},
                      SizeCase{"limit above the longer side", gradient30x20Png, 31, 30, 20, 30, 20, Content::gradient},
                      SizeCase{"highest limit", gradient30x20Png, INT_MAX, 30, 20, 30, 20, Content::gradient}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return testName(info.param.name); });

// --- Pixel limit ---

using WicDecodePixelLimit = WicExportTest;

// Decoding 400,000,000 pixels is cheap only because they are one bit each.
TEST_F(WicDecodePixelLimit, ExactlyTheLimitIsDecoded) {
    const std::optional<PixelArray> result = decode(exactPixelLimitPng(), 100);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->width, 100);
    EXPECT_EQ(result->height, 100);
    EXPECT_EQ(result->frameWidth, 20000);
    EXPECT_EQ(result->frameHeight, 20000);
    // Black and white rows come out as some shade of grey.
    for (const std::uint32_t pixel : result->pixels) {
        // The exact shade depends on the scaler, so the lowest byte is taken as the reference: red
        // and green must equal it and alpha must be 0xFF.
        const std::uint32_t blue = pixel & 0xFF;
        ASSERT_EQ(pixel, 0xFF000000u | blue << 16 | blue << 8 | blue);
    }
}

class WicDecodeOverPixelLimit : public WicExportTest, public ::testing::WithParamInterface<jint> {};

// The same kind of file, one row taller: refused before any pixel is converted.
TEST_P(WicDecodeOverPixelLimit, IsRefusedWhateverTheLimit) {
    EXPECT_FALSE(decode(overPixelLimitPng(), GetParam()));
}

// The picture has 20000 * 20001 = 400,020,000 pixels. A limit of 100 would give a tiny result and
// is still refused, so the stored size counts and not the scaled one; 20001 equals the longer side
// and asks for no scaling.
INSTANTIATE_TEST_SUITE_P(Limits, WicDecodeOverPixelLimit, ::testing::Values(0, -1, 100, 20001, INT_MAX));

// --- Pixels ---

using WicDecodePixels = WicExportTest;

// The last colour has three different bytes, so swapped red and blue would show as 0xFF563412. Six
// distinct words in two rows also reveal a flipped or shifted row.
TEST_F(WicDecodePixels, ColoursLandInTheirChannelsRowByRowFromTheTop) {
    const std::vector<std::uint32_t> pixels = {
        0xFFFF0000, 0xFF00FF00, 0xFF0000FF,  // red, green, blue
        0xFFFFFFFF, 0xFF000000, 0xFF123456,
    };
    const std::filesystem::path file = freshPath(L"colours.png");
    const ImageFrame frame = bgraFrame(3, 2, pixels);
    writeImage(file, GUID_ContainerFormatPng, std::span(&frame, 1));

    const std::optional<PixelArray> result = decode(file, 0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->width, 3);
    EXPECT_EQ(result->height, 2);
    EXPECT_EQ(result->pixels, pixels);
}

// Straight alpha, no compositing: the colour under each pixel stays as the file has it.
TEST_F(WicDecodePixels, TransparentPixelsBecomeOpaqueKeepingTheirColour) {
    // Alphas of 0, 1 and 0x80 reveal any multiplication: premultiplied, 0x000A141E would lose its
    // colour and end as 0xFF000000 instead of 0xFF0A141E.
    const std::vector<std::uint32_t> pixels = {0x000A141E, 0x80FF0000, 0x01336699, 0x00FFFFFF, 0xFF00FF00};
    const std::filesystem::path file = freshPath(L"transparent.png");
    const ImageFrame frame = bgraFrame(5, 1, pixels);
    writeImage(file, GUID_ContainerFormatPng, std::span(&frame, 1));

    const std::optional<PixelArray> result = decode(file, 0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pixels, (std::vector<std::uint32_t>{0xFF0A141E, 0xFFFF0000, 0xFF336699, 0xFFFFFFFF, 0xFF00FF00}));
    // Also compared with WIC's own reading of the file, which shows that the encoder kept the
    // colours under the transparent pixels.
    EXPECT_EQ(result->pixels, opaque(wicPixels(file).words));
}

// The name mixes umlauts, the euro sign and a Japanese character, so a conversion to a narrow code
// page lacking one of them would lose the file.
TEST_F(WicDecodePixels, WidePathCharactersReachWic) {
    const std::filesystem::path file = freshPath(L"Bild-\u00E4\u00F6\u00FC-\u20AC-\u65E5.png");
    std::filesystem::copy_file(gradient30x20Png(), file);

    const std::optional<PixelArray> result = decode(file, 0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pixels, opaque(gradientPixels()));
}

struct MultiFrameCase {
    const char* name;
    GUID container;
};

std::ostream& operator<<(std::ostream& out, const MultiFrameCase& c) { return out << c.name; }

class WicDecodeMultiFrame : public WicExportTest, public ::testing::WithParamInterface<MultiFrameCase> {};

TEST_P(WicDecodeMultiFrame, GivesTheFirstFrame) {
    constexpr WICColor red = 0xFFFF0000;
    constexpr WICColor blue = 0xFF0000FF;
    const std::array<WICColor, 2> palette = {red, blue};
    // Both frames share size and palette and differ only in the index, so colour alone tells which
    // one was decoded: red for the first, blue for the second.
    const std::array<ImageFrame, 2> frames = {indexedFrame(4, 3, palette, 0), indexedFrame(4, 3, palette, 1)};
    const std::filesystem::path file = freshPath(L"frames");
    writeImage(file, GetParam().container, frames);

    const std::optional<PixelArray> result = decode(file, 0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->width, 4);
    EXPECT_EQ(result->height, 3);
    EXPECT_EQ(result->pixels, std::vector<std::uint32_t>(12, red));
}

INSTANTIATE_TEST_SUITE_P(Formats, WicDecodeMultiFrame,
                         ::testing::Values(MultiFrameCase{"animated GIF", GUID_ContainerFormatGif},
                                           MultiFrameCase{"multi-page TIFF", GUID_ContainerFormatTiff}),
                         [](const ::testing::TestParamInfo<MultiFrameCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "multi-page TIFF" becomes multi_page_TIFF.
                             return testName(info.param.name);
                         });

// --- Failures ---

struct FailureCase {
    const char* name;
    const std::filesystem::path& (*file)();  // null for a null path
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

// A valid path object with no characters, which reaches the export as an empty string; the null
// path case passes no string. It is static because the table's functions return references.
const std::filesystem::path& emptyPath() {
    static const std::filesystem::path none;
    return none;
}

class WicDecodeFailures : public WicExportTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WicDecodeFailures, GiveNullAndNoException) {
    const FailureCase& c = GetParam();
    // Picks the pointer overload of callWicDecode, the one that can pass a null path.
    const std::filesystem::path* file = c.file != nullptr ? &c.file() : nullptr;
    EXPECT_EQ(callWicDecode(jvm, file, 100), nullptr);
    EXPECT_FALSE(jvm.exceptionPending()) << jvm.pendingException();
}

INSTANTIATE_TEST_SUITE_P(Cases, WicDecodeFailures,
                         ::testing::Values(FailureCase{"missing file", missingFile},
                                           FailureCase{"text file", textFile},
                                           FailureCase{"empty file", emptyFile},
                                           FailureCase{"folder", fixtureFolder},
                                           FailureCase{"empty path", emptyPath},
                                           FailureCase{"null path", nullptr}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return testName(info.param.name); });

using WicDecodeJvm = WicExportTest;

// Called without decode, which would report the pending exception as a failure.
TEST_F(WicDecodeJvm, OutOfMemoryForTheResultGivesNullAndLeavesTheErrorPending) {
    jvm.failNextCreation();
    EXPECT_EQ(callWicDecode(jvm, gradient30x20Png(), 0), nullptr);
    EXPECT_EQ(jvm.pendingException(), "java/lang/OutOfMemoryError");

    // JNI forbids most calls while an exception is pending, so it is cleared before the second
    // call, which shows that the failure left the export usable.
    jvm.clearException();
    EXPECT_TRUE(decode(gradient30x20Png(), 0));
}

// Each call has its own factory, decoder and buffers.
TEST_F(WicDecodeJvm, OverlappingCallsEachGetTheirOwnPicture) {
    constexpr int callers = 8;
    ::tavimero::testing::StartGate start(callers);
    // Sized before the threads start, so each one writes its own element and the vector does not
    // reallocate under them; the elements are read only after the joins.
    std::vector<std::optional<PixelArray>> results(callers);
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i)
        threads.emplace_back([&, i] {
            // The gate is made for all eight callers, so their decodes start close together
            // instead of one after another.
            start.arriveAndWait();
            // Neighbouring callers want different files, sizes and limits, so state shared between
            // calls would show as a wrong size or foreign pixels.
            results[i] = i % 2 == 0 ? decode(gradient30x20Png(), 0) : decode(strip10000x1Png(), 100);
        });
    for (std::thread& thread : threads) thread.join();

    for (int i = 0; i < callers; ++i) {
        ASSERT_TRUE(results[i]) << i;
        if (i % 2 == 0) {
            EXPECT_EQ(results[i]->pixels, opaque(gradientPixels())) << i;
        } else {
            EXPECT_EQ(results[i]->width, 100) << i;
            EXPECT_EQ(results[i]->pixels, std::vector<std::uint32_t>(100, opaqueGray)) << i;
        }
    }
}

}  // namespace

}  // namespace tavimero::testing
