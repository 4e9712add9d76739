/*
 * Checks the two steps that shrink a preview by whole numbers: whether to develop at half size,
 * and which factor then divides both sides. Both go by the longer side, and a limit of zero or
 * less leaves the picture at full size.
 */
#include "preview_size.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavimero {
namespace {

TEST(HalfSizeRule, AtLeastTwiceTheLimitWithoutOverflow) {
    struct Case {
        int width, height, limit;
        bool half;
    };
    const int intMax = std::numeric_limits<int>::max();
    // The longer side must reach twice the limit: 6000 passes for 3000 but not for 3001, which
    // needs 6002. Doubling intMax / 2 + 1 would overflow an int.
    const Case cases[] = {
        {6000, 4000, 1000, true},  {6000, 4000, 2000, true},  {6000, 4000, 3000, true},
        {6000, 4000, 3001, false}, {4000, 6000, 3000, true},  {6000, 4000, 0, false},
        {6000, 4000, -1, false},   {65535, 1, intMax, false}, {65535, 1, intMax / 2 + 1, false},
        {2, 2, 1, true},           {1, 1, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(developAtHalfSize(c.width, c.height, c.limit), c.half)
            << c.width << "x" << c.height << " limit " << c.limit;
}

TEST(ReductionFactor, TruncatesAndNeverGoesBelowOne) {
    struct Case {
        int width, height, limit, factor, outWidth, outHeight;
    };
    // In the last row 6000 / 7 truncates to 857; then 6000 / 857 gives 7, and 10 / 857 gives 0,
    // raised to 1.
    const Case cases[] = {
        {3000, 2000, 1000, 3, 1000, 666},  // a 6000 x 4000 picture developed at half size
        {3000, 2000, 2000, 1, 3000, 2000}, {6000, 4000, 3001, 1, 6000, 4000}, {6000, 4000, 0, 1, 6000, 4000},
        {6000, 4000, -5, 1, 6000, 4000},   {100, 100, 200, 1, 100, 100},     {6000, 10, 1, 6000, 1, 1},
        {10, 6000, 7, 857, 1, 7},
    };
    for (const Case& c : cases) {
        const int factor = reductionFactor(c.width, c.height, c.limit);
        const PreviewSize size = reducedSize(c.width, c.height, factor);
        EXPECT_EQ(factor, c.factor) << c.width << "x" << c.height << " limit " << c.limit;
        EXPECT_EQ(size.width, c.outWidth);
        EXPECT_EQ(size.height, c.outHeight);
    }
}

}  // namespace
}  // namespace tavimero
