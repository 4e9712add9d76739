/*
 * Runs one table of frame sizes and limits through wicOutputSize and compares the answer with the
 * expected size, or with no size at all. The rows fix the order of the rules: a frame with a zero
 * side or more than 400,000,000 pixels is refused whatever the limit, and only then does a
 * positive limit below the longer side shrink it. The longer side then becomes the limit, and the
 * shorter one is rounded and kept at one pixel or more.
 */
#include "wic_output_size.h"
#include "wic_test_name.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace tavimero {

namespace {

struct SizeCase {
    const char* name;
    std::uint32_t frameWidth;
    std::uint32_t frameHeight;
    int sizeLimit;
    // Empty when the frame must be refused. The scaled flag is true only where the size changes:
    // 30 x 20 with limit 30 expects false.
    std::optional<WicOutputSize> expected;
};

// GoogleTest prints a failing parameter through this operator, so the report shows the description
// instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const SizeCase& c) { return out << c.name; }

constexpr std::optional<WicOutputSize> refused = std::nullopt;

class WicOutputSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(WicOutputSizes, Match) {
    const SizeCase& c = GetParam();
    const std::optional<WicOutputSize> size = wicOutputSize(c.frameWidth, c.frameHeight, c.sizeLimit);
    // Stops the test on a mismatch, so that the field checks below find a value on both sides.
    ASSERT_EQ(size.has_value(), c.expected.has_value());
    if (!size) return;
    EXPECT_EQ(size->width, c.expected->width);
    EXPECT_EQ(size->height, c.expected->height);
    EXPECT_EQ(size->scaled, c.expected->scaled);
}

// The leading :: is needed because plain testing means tavimero::testing here. Descriptions must
// still differ once punctuation and spaces become '_', since GoogleTest demands unique names.
INSTANTIATE_TEST_SUITE_P(
    Cases, WicOutputSizes,
    ::testing::Values(
        // 4000 / 6 = 666.67 rounds up; truncation alone would give 666.
        SizeCase{"landscape", 6000, 4000, 1000, WicOutputSize{1000, 667, true}},
        SizeCase{"portrait", 4000, 6000, 1000, WicOutputSize{667, 1000, true}},
        // The short side comes out as 0.01 and is raised to one pixel.
        SizeCase{"wide strip", 10000, 1, 100, WicOutputSize{100, 1, true}},
        SizeCase{"tall strip", 1, 10000, 100, WicOutputSize{1, 100, true}},
        // 5 × 0.5 = 2.5 rounds half up to 3.
        SizeCase{"half rounds up", 8, 5, 4, WicOutputSize{4, 3, true}},
        SizeCase{"limit one", 300, 200, 1, WicOutputSize{1, 1, true}},
        SizeCase{"no limit", 30, 20, 0, WicOutputSize{30, 20, false}},
        SizeCase{"negative limit", 30, 20, -1, WicOutputSize{30, 20, false}},
        SizeCase{"lowest limit", 30, 20, INT_MIN, WicOutputSize{30, 20, false}},
        SizeCase{"limit equal to the longer side", 30, 20, 30, WicOutputSize{30, 20, false}},
        SizeCase{"limit above the longer side", 30, 20, 31, WicOutputSize{30, 20, false}},
        SizeCase{"highest limit", 30, 20, INT_MAX, WicOutputSize{30, 20, false}},
        SizeCase{"exactly the pixel limit", 20000, 20000, 0, WicOutputSize{20000, 20000, false}},
        SizeCase{"exactly the pixel limit, scaled", 20000, 20000, 100, WicOutputSize{100, 100, true}},
        SizeCase{"pixel limit in one row", 400'000'000, 1, 0, WicOutputSize{400'000'000, 1, false}},
        SizeCase{"pixel limit in one column, scaled", 1, 400'000'000, 1000, WicOutputSize{1, 1000, true}},
        SizeCase{"one pixel over the limit", 20000, 20001, 0, refused},
        SizeCase{"over the limit whatever the limit", 20000, 20001, 100, refused},
        SizeCase{"over the limit in one row", 400'000'001, 1, 1000, refused},
        // 65536 × 65536 wraps to 0 in 32 bits.
        SizeCase{"product beyond 32 bits", 65536, 65536, 1000, refused},
        SizeCase{"largest sides", UINT32_MAX, UINT32_MAX, 1000, refused},
        SizeCase{"no width", 0, 20, 0, refused},
        SizeCase{"no height", 30, 0, 100, refused},
        SizeCase{"nothing", 0, 0, 0, refused}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return testing::testName(info.param.name); });

}  // namespace

}  // namespace tavimero
