/*
 * Tests the arithmetic between a media type's values and a poster's pixels on plain numbers and
 * bytes, with no reader involved. Tables of named cases pin down the seek position, the crop, the
 * sampling step and the row layout one function at a time. The sampling tests then chain them as a
 * caller must: the crop comes first, the layout is checked against the buffer's length, the grid
 * is derived from the crop, and the output is sized from the grid before any pixel is copied.
 * Those buffers are guarded, so a wrong offset stops the test instead of passing unnoticed.
 */
#include "video_frame_geometry.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <vector>

#include "guarded_bytes.h"
#include "video_area.h"
#include "video_pattern.h"

namespace tavimero {

// EXPECT_EQ compares and prints inside GoogleTest's own templates, which find these two operators
// through the namespace of their argument. In the anonymous namespace below they would not be
// found.
bool operator==(const CropRect& a, const CropRect& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}
// Puts the size before the offset, so a failed crop reads like "600x450 at (40, 30)".
std::ostream& operator<<(std::ostream& out, const CropRect& c) {
    return out << c.width << "x" << c.height << " at (" << c.left << ", " << c.top << ")";
}

namespace testing {

namespace {

// --- Seek position and duration ---

struct TimeCase {
    // Becomes part of the test's name, so it must be unique in its table and hold only letters,
    // digits and underscores.
    const char* name;
    std::uint64_t duration;  // 100-nanosecond units
    // None means that there must be no seek at all, which is different from a seek to 0.
    std::optional<std::int64_t> seek;
    jint milliseconds;
};

// Without this operator GoogleTest would print a failing parameter as raw bytes.
std::ostream& operator<<(std::ostream& out, const TimeCase& c) { return out << c.name; }

class VideoTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(VideoTime, SeekAndHeaderDuration) {
    const TimeCase& c = GetParam();
    EXPECT_EQ(seekPosition(c.duration), c.seek);
    EXPECT_EQ(durationMilliseconds(c.duration), c.milliseconds);
}

// The seek goes to half the duration, rounded down, but no further than 1 s: 15,000,000 units give
// 7,500,000, while 905,000,000 would give 452,500,000 and stop at 10,000,000. One unit halves to
// 0, which counts as no seek. Milliseconds are units divided by 10,000 and cut off, so 905,009,999
// gives 90,500. From 21,474,836,480,000 units on the quotient no longer fits a jint and stays at
// INT_MAX instead of wrapping to a negative number.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoTime,
    ::testing::Values(TimeCase{"none", 0, std::nullopt, 0}, TimeCase{"one_unit", 1, std::nullopt, 0},
                      TimeCase{"two_units", 2, 1, 0}, TimeCase{"just_under_a_millisecond", 9'999, 4'999, 0},
                      TimeCase{"one_and_a_half_seconds", 15'000'000, 7'500'000, 1'500},
                      TimeCase{"two_seconds", 20'000'000, 10'000'000, 2'000},
                      TimeCase{"ninety_and_a_half_seconds", 905'000'000, 10'000'000, 90'500},
                      TimeCase{"ten_minutes", 6'000'000'000, 10'000'000, 600'000},
                      TimeCase{"truncated_milliseconds", 905'009'999, 10'000'000, 90'500},
                      TimeCase{"longest_that_fits", 21'474'836'479'999, 10'000'000, INT_MAX},
                      TimeCase{"beyond_an_int_of_milliseconds", 21'474'836'480'000, 10'000'000, INT_MAX},
                      TimeCase{"largest", std::numeric_limits<std::uint64_t>::max(), 10'000'000, INT_MAX}),
    [](const ::testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

// The frame on screen at the position ends the reading; without a duration, a timestamp at
// most 1 ms short of it.
TEST(VideoPosition, ReachedByTheFrameOnScreenThere) {
    constexpr std::int64_t second = 10'000'000;
    // The end of a frame is exclusive: 9,600,000 + 400,000 is exactly the position, so the next
    // frame is the one on screen. One unit later, in the next check, this frame still covers it.
    EXPECT_FALSE(reachesPosition(9'600'000, 400'000, second)) << "ends at the position";
    EXPECT_TRUE(reachesPosition(9'600'001, 400'000, second)) << "still on screen";
    EXPECT_TRUE(reachesPosition(second, 400'000, second));
    EXPECT_TRUE(reachesPosition(second + 1, 400'000, second)) << "after it";
    // The tolerance is 10,000 units and inclusive: 9,990,000 is just near enough, and 9,989,999 in
    // the next check is one unit too early.
    EXPECT_TRUE(reachesPosition(9'990'000, 0, second)) << "1 ms short, no duration";
    EXPECT_FALSE(reachesPosition(9'989'999, 0, second));
    EXPECT_FALSE(reachesPosition(9'989'999, -5, second)) << "a negative duration is none";
    EXPECT_TRUE(reachesPosition(0, 0, 0)) << "no seek: the first sample";
}

// --- Crop ---

struct CropCase {
    const char* name;
    std::uint32_t frameWidth;
    std::uint32_t frameHeight;
    // The raw bytes of the attribute, empty when the media type has none.
    std::vector<std::uint8_t> aperture;
    CropRect crop;
};

std::ostream& operator<<(std::ostream& out, const CropCase& c) { return out << c.name; }

class VideoCrop : public ::testing::TestWithParam<CropCase> {};

TEST_P(VideoCrop, StaysInsideTheFrame) {
    const CropCase& c = GetParam();
    const CropRect crop = cropRect(c.frameWidth, c.frameHeight, c.aperture);
    EXPECT_EQ(crop, c.crop);
    // Checked apart from the table's values, and added up in 64 bits so that a sum that wraps in
    // 32 bits cannot slip under the bound.
    EXPECT_LE(std::uint64_t{crop.left} + crop.width, c.frameWidth);
    EXPECT_LE(std::uint64_t{crop.top} + crop.height, c.frameHeight);
}

// Two kinds of odd input end differently. An aperture of the wrong length, or with a width or
// height of zero or less, is dropped and the whole frame stays. A usable one is clamped: at offset
// (40, 30) in 640 × 480 an area of 640 × 480 shrinks to 600 × 450, and an offset of 700 moves to
// the edge at 640, leaving a crop 0 wide. A negative offset becomes 0 without narrowing the area,
// so 100 stays 100. The largest area would overflow a signed 32-bit sum of offset and width.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoCrop,
    ::testing::Values(
        CropCase{"no_aperture", 1920, 1080, {}, {0, 0, 1920, 1080}},
        CropCase{"cuts_the_bottom_rows", 1920, 1088, videoArea(0, 0, 1920, 1080), {0, 0, 1920, 1080}},
        CropCase{"inner_area", 640, 480, videoArea(8, 6, 600, 400), {8, 6, 600, 400}},
        CropCase{"fractions_dropped", 640, 480, videoArea(8, 6, 600, 400, 0xFFFF, 0x8000), {8, 6, 600, 400}},
        CropCase{"area_wider_than_the_rest", 640, 480, videoArea(40, 30, 640, 480), {40, 30, 600, 450}},
        CropCase{"negative_offsets_count_as_zero", 640, 480, videoArea(-5, -7, 100, 50), {0, 0, 100, 50}},
        CropCase{"lowest_offsets", 640, 480, videoArea(INT16_MIN, INT16_MIN, 100, 50), {0, 0, 100, 50}},
        CropCase{"fifteen_bytes_ignored", 1920, 1088, resized(videoArea(0, 0, 1920, 1080), 15), {0, 0, 1920, 1088}},
        CropCase{"seventeen_bytes_ignored", 1920, 1088, resized(videoArea(0, 0, 1920, 1080), 17), {0, 0, 1920, 1088}},
        CropCase{"empty_blob_ignored", 1920, 1088, resized({}, 0), {0, 0, 1920, 1088}},
        CropCase{"zero_width_ignored", 1920, 1088, videoArea(4, 4, 0, 1080), {0, 0, 1920, 1088}},
        CropCase{"zero_height_ignored", 1920, 1088, videoArea(4, 4, 1920, 0), {0, 0, 1920, 1088}},
        CropCase{"negative_width_ignored", 1920, 1088, videoArea(4, 4, -1920, 1080), {0, 0, 1920, 1088}},
        CropCase{"negative_height_ignored", 1920, 1088, videoArea(4, 4, 1920, INT32_MIN), {0, 0, 1920, 1088}},
        CropCase{"offset_at_the_right_edge", 640, 480, videoArea(640, 0, 100, 100), {640, 0, 0, 100}},
        CropCase{"offset_at_the_bottom_edge", 640, 480, videoArea(0, 480, 100, 100), {0, 480, 100, 0}},
        CropCase{"offset_beyond_the_right_edge", 640, 480, videoArea(700, 0, 100, 100), {640, 0, 0, 100}},
        CropCase{"offset_beyond_the_bottom_edge", 640, 480, videoArea(0, INT16_MAX, 100, 100), {0, 480, 100, 0}},
        CropCase{"largest_area", 640, 480, videoArea(639, 479, INT32_MAX, INT32_MAX), {639, 479, 1, 1}}),
    [](const ::testing::TestParamInfo<CropCase>& info) { return std::string(info.param.name); });

// --- Step ---

struct StepCase {
    const char* name;
    std::uint32_t cropWidth;
    std::uint32_t cropHeight;
    jint sizeLimit;
    std::uint32_t step;
    std::uint32_t width;
    std::uint32_t height;
};

std::ostream& operator<<(std::ostream& out, const StepCase& c) { return out << c.name; }

class VideoStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(VideoStep, WholeStepMeetsTheLimit) {
    const StepCase& c = GetParam();
    // The offset (3, 5) is there to show that it has no influence: the expected grid follows from
    // the crop's size and the limit alone.
    const SampleGrid grid = sampleGrid(CropRect{3, 5, c.cropWidth, c.cropHeight}, c.sizeLimit);
    EXPECT_EQ(grid.step, c.step);
    EXPECT_EQ(grid.width, c.width);
    EXPECT_EQ(grid.height, c.height);
}

// The step is the longer side divided by the limit, rounded up, and both sides are then divided by
// it, rounded down: 1920 / 400 is 4.8, so the step is 5 and the grid 384 × 216. The short side may
// therefore vanish, as 1080 / 1920 does. A limit of zero or less means no limit. In the widest
// frame, rounding up by first adding the limit less one would wrap in 32 bits; the right step
// there is 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoStep,
    ::testing::Values(StepCase{"full_hd_at_400", 1920, 1080, 400, 5, 384, 216},
                      StepCase{"no_limit", 1920, 1080, 0, 1, 1920, 1080},
                      StepCase{"negative_limit", 1920, 1080, -1, 1, 1920, 1080},
                      StepCase{"lowest_limit", 1920, 1080, INT_MIN, 1, 1920, 1080},
                      StepCase{"limit_equal_to_the_longer_side", 1920, 1080, 1920, 1, 1920, 1080},
                      StepCase{"limit_one_below", 1920, 1080, 1919, 2, 960, 540},
                      StepCase{"highest_limit", 1920, 1080, INT_MAX, 1, 1920, 1080},
                      StepCase{"portrait", 1080, 1920, 400, 5, 216, 384},
                      StepCase{"limit_one", 1920, 1080, 1, 1920, 1, 0},
                      StepCase{"strip_loses_its_row", 1000, 1, 10, 100, 10, 0},
                      StepCase{"no_columns_left", 0, 1080, 400, 3, 0, 360},
                      StepCase{"nothing_left", 0, 0, 400, 1, 0, 0},
                      StepCase{"widest_frame", UINT32_MAX, 2, INT_MAX, 3, 1431655765, 0}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// --- Row layout in the locked buffer ---

struct LayoutCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    // As the media type states it: negative for rows stored bottom-up, none when it states
    // nothing.
    std::optional<std::int32_t> stride;
    std::size_t locked;
    // The top row is a byte offset into the locked buffer. None means that the layout must be
    // refused.
    std::optional<std::pair<std::size_t, std::int64_t>> layout;  // top row, stride
};

std::ostream& operator<<(std::ostream& out, const LayoutCase& c) { return out << c.name; }

class VideoLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(VideoLayout, RowsFitTheLockedBytes) {
    const LayoutCase& c = GetParam();
    const std::optional<FrameLayout> layout = frameLayout(c.width, c.height, c.stride, c.locked);
    ASSERT_EQ(layout.has_value(), c.layout.has_value());
    // Both are empty here, so the refusal was expected and there is nothing to compare.
    if (!layout) return;
    EXPECT_EQ(layout->topRow, c.layout->first);
    EXPECT_EQ(layout->stride, c.layout->second);
}

// A bottom-up frame starts at its last row in memory: with 3 rows of 16 bytes the top row lies at
// 2 × 16 = 32 and the stride leads back from there. A stride must cover 4 bytes a pixel, here 16.
// The buffer must hold full rows, padding included: 3 × 20 = 60 bytes are needed, and 59 are
// refused although the last pixel ends at byte 56. A row of 2^30 pixels takes 2^32 bytes, which is
// 0 in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoLayout,
    ::testing::Values(
        LayoutCase{"no_stride_means_packed_top_down", 4, 3, std::nullopt, 48, std::pair{0u, 16}},
        LayoutCase{"no_stride_one_byte_short", 4, 3, std::nullopt, 47, std::nullopt},
        LayoutCase{"top_down", 4, 3, 16, 48, std::pair{0u, 16}},
        LayoutCase{"bottom_up_starts_at_the_last_row", 4, 3, -16, 48, std::pair{32u, -16}},
        LayoutCase{"bottom_up_one_byte_short", 4, 3, -16, 47, std::nullopt},
        LayoutCase{"more_locked_than_needed", 4, 3, 16, 4096, std::pair{0u, 16}},
        LayoutCase{"padded_rows", 4, 3, 20, 60, std::pair{0u, 20}},
        LayoutCase{"padded_bottom_up", 4, 3, -20, 60, std::pair{40u, -20}},
        LayoutCase{"padded_rows_one_byte_short", 4, 3, 20, 59, std::nullopt},
        LayoutCase{"stride_under_four_bytes_a_pixel", 4, 3, 15, 4096, std::nullopt},
        LayoutCase{"negative_stride_under_four_bytes_a_pixel", 4, 3, -15, 4096, std::nullopt},
        LayoutCase{"zero_stride", 4, 3, 0, 4096, std::nullopt},
        LayoutCase{"lowest_stride", 4, 3, INT32_MIN, 4096, std::nullopt},
        // 65536 × 65536 × 4 is 2^34: 0 in 32 bits.
        LayoutCase{"size_that_wraps_32_bits", 65536, 65536, 262144, 4096, std::nullopt},
        LayoutCase{"packed_size_that_wraps_32_bits", 65536, 65536, std::nullopt, 4096, std::nullopt},
        LayoutCase{"row_that_wraps_32_bits", 1u << 30, 1, std::nullopt, 4096, std::nullopt}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// --- Sampling out of the locked bytes ---

struct SamplingCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::optional<std::int32_t> stride;
    std::vector<std::uint8_t> aperture;
    jint sizeLimit;
};

std::ostream& operator<<(std::ostream& out, const SamplingCase& c) { return out << c.name; }

// Combines each case with both placements of the buffer, so that overruns and underruns are each
// tested close to the bytes.
class VideoSampling : public ::testing::TestWithParam<std::tuple<SamplingCase, Flush>> {};

// The whole way from the media type's values to the pixels, on a buffer exactly as long as
// the frame needs with no access on either side: every output pixel names the frame pixel
// it must come from, and a read outside the buffer ends the test.
TEST_P(VideoSampling, TakesTheTopLeftPixelOfEachBlock) {
    const auto& [c, flush] = GetParam();
    // Mirrors the rule for a missing stride, packed and top-down, because the pattern must be
    // written before the layout is known.
    const std::int64_t stride = c.stride.value_or(static_cast<std::int32_t>(c.width * 4));
    GuardedBytes buffer(static_cast<std::size_t>(c.height * std::llabs(stride)), flush);
    writePattern(buffer.bytes(), c.width, c.height, stride);

    const CropRect crop = cropRect(c.width, c.height, c.aperture);
    const std::optional<FrameLayout> layout = frameLayout(c.width, c.height, c.stride, buffer.bytes().size());
    ASSERT_TRUE(layout);
    const SampleGrid grid = sampleGrid(crop, c.sizeLimit);
    // Widened before the multiplication, so that the product is not taken in 32 bits.
    std::vector<jint> output(static_cast<std::size_t>(grid.width) * grid.height);
    samplePixels(buffer.bytes(), *layout, crop, grid, output);

    // Built from the computed crop and grid, whose values have their own tables above; what is
    // tested here is which frame pixel each output pixel comes from. With step 3 on 20 × 11 the
    // grid is 6 × 3, and its last pixel comes from (15, 6).
    std::vector<jint> expected;
    for (std::uint32_t j = 0; j < grid.height; ++j)
        for (std::uint32_t k = 0; k < grid.width; ++k)
            expected.push_back(static_cast<jint>(opaquePattern(crop.left + k * grid.step, crop.top + j * grid.step)));
    EXPECT_EQ(output, expected);
}

// The strides with padding are 36 for a row of 28 bytes and -84 for one of 80. With the offset
// beyond the frame the crop is empty, so the output is empty too and no pixel may be read.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoSampling,
    ::testing::Combine(
        ::testing::Values(
            SamplingCase{"whole_frame", 7, 5, std::nullopt, {}, 0},
            SamplingCase{"bottom_up", 7, 5, -28, {}, 0},
            SamplingCase{"padded", 7, 5, 36, {}, 0},
            SamplingCase{"padded_bottom_up", 7, 5, -36, {}, 0},
            SamplingCase{"step_three", 20, 11, std::nullopt, {}, 7},
            SamplingCase{"step_three_bottom_up", 20, 11, -80, {}, 7},
            SamplingCase{"cropped_and_stepped", 20, 11, -84, videoArea(3, 2, 15, 8), 5},
            SamplingCase{"crop_to_the_last_pixel", 20, 11, -80, videoArea(19, 10, 5, 5), 0},
            SamplingCase{"offset_beyond_the_frame", 20, 11, -80, videoArea(25, 30, 5, 5), 0},
            SamplingCase{"area_beyond_the_frame", 20, 11, 80, videoArea(10, 6, INT32_MAX, INT32_MAX), 3},
            SamplingCase{"full_hd_at_400", 1920, 1080, std::nullopt, {}, 400},
            SamplingCase{"cut_full_hd", 1920, 1088, -7680, videoArea(0, 0, 1920, 1080), 0}),
        ::testing::Values(Flush::end, Flush::start)),
    [](const ::testing::TestParamInfo<std::tuple<SamplingCase, Flush>>& info) {
        // Each case runs twice, so the placement has to be part of the name to keep the two apart.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Flush::end ? "_against_the_end" : "_against_the_start");
    });

// A bottom-up frame comes out the right way up: its first pixel in memory is the
// bottom-left corner and must land there.
TEST(VideoSampling, BottomUpFrameComesOutUpright) {
    constexpr std::uint32_t width = 3;
    constexpr std::uint32_t height = 2;
    // Memory order: the bottom row (red, green, blue), then the top row (white, black, grey).
    const std::array<std::uint32_t, 6> memory = {0x00FF0000, 0x0000FF00, 0x000000FF,
                                                 0x00FFFFFF, 0x00000000, 0x00808080};
    std::vector<std::uint8_t> bytes(sizeof memory);
    std::memcpy(bytes.data(), memory.data(), bytes.size());

    const CropRect crop = cropRect(width, height, {});
    // Three pixels of 4 bytes make a row of 12; the negative stride puts the top row at byte 12,
    // where the white pixel lies.
    const std::optional<FrameLayout> layout = frameLayout(width, height, -12, bytes.size());
    ASSERT_TRUE(layout);
    std::vector<jint> output(width * height);
    samplePixels(bytes, *layout, crop, sampleGrid(crop, 0), output);
    // The top row comes first now, and the fourth byte, 0 in memory, has become an opaque alpha of
    // 0xFF.
    const std::vector<jint> upright = {
        static_cast<jint>(0xFFFFFFFFu), static_cast<jint>(0xFF000000u), static_cast<jint>(0xFF808080u),
        static_cast<jint>(0xFFFF0000u), static_cast<jint>(0xFF00FF00u), static_cast<jint>(0xFF0000FFu)};
    EXPECT_EQ(output, upright);
}

}  // namespace

}  // namespace testing

}  // namespace tavimero
