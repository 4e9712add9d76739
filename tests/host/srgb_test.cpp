#include "srgb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tavimero {
namespace {

TEST(SrgbEncode, TellingValues) {
    struct Case {
        double linear;
        int code;
    };
    const Case cases[] = {
        {0.5, 188},
        {0.18, 118},
        {0.0, 0},
        {-0.25, 0},
        {1.0, 255},
        {7.5, 255},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {-std::numeric_limits<double>::infinity(), 0},
        {std::numeric_limits<double>::infinity(), 255},
    };
    for (const Case& c : cases) EXPECT_EQ(srgbEncode(c.linear), c.code) << "linear " << c.linear;
}

TEST(SrgbTable, EntriesMatchCodesWorkedOutApartAndNeverDecrease) {
    // Each code worked out with bc -l at 40 digits from the curve itself, with v = i / 65535
    // and code = round(255 * s):
    //   i = 205: v = 0.0031281 <= 0.0031308, linear: s = 12.92 v = 0.0404151, 255 s = 10.3058 -> 10
    //   i = 206: v = 0.0031434, the first on the power curve: ln v / 2.4 = -2.4010264,
    //            v^(1/2.4) = e^-2.4010264 = 0.0906249, s = 1.055 * 0.0906249 - 0.055 = 0.0406093,
    //            255 s = 10.3554 -> 10
    //   i = 208: 10.4537 -> 10, and i = 209: 10.5027 -> 11, the step from 10 to 11
    //   i = 1000: 33.0650 -> 33;  i = 32768: 187.5173 -> 188
    //   i = 65243: 254.49990 -> 254, and i = 65244: 254.50162 -> 255, the last step
    struct Case {
        std::size_t entry;
        int code;
    };
    const Case cases[] = {
        {0, 0},      {205, 10},   {206, 10},   {208, 10},   {209, 11},
        {1000, 33},  {32768, 188}, {65243, 254}, {65244, 255}, {65535, 255},
    };
    const SrgbTable& table = srgbEncoding().table();
    for (const Case& c : cases) EXPECT_EQ(int{table[c.entry]}, c.code) << "entry " << c.entry;
    for (std::size_t i = 1; i < table.size(); ++i) ASSERT_LE(table[i - 1], table[i]) << "entry " << i;
}

TEST(SrgbTable, EveryEntryIsTheFunctionOfItsSample) {
    const SrgbTable& table = srgbEncoding().table();
    const double step = 1.0 / 65535.0;
    int mismatches = 0;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] != srgbEncode(static_cast<double>(i) * step) && ++mismatches < 10)
            ADD_FAILURE() << "entry " << i << ": " << int{table[i]} << " vs " << int{srgbEncode(static_cast<double>(i) * step)};
    EXPECT_EQ(mismatches, 0);
}

TEST(SrgbEncoding, StepSearchGivesExactlyTheFunctionsCodes) {
    const SrgbEncoding& encoding = srgbEncoding();
    std::vector<double> values = {0.0, -0.0, -1.0, 1.0, 2.0, 0.5, 0.18, 0.0031308,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::denorm_min()};
    // Around every place where the code changes, and on a dense grid.
    for (int i = 0; i <= 65535 * 4; ++i) {
        const double v = i / (65535.0 * 4);
        values.insert(values.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, 2.0)});
    }
    std::uint64_t state = 88172645463325252ull;  // xorshift: a fixed spread of doubles in 0..1
    for (int i = 0; i < 1'000'000; ++i) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        values.push_back(static_cast<double>(state >> 11) * 0x1.0p-53);
    }
    int mismatches = 0;
    for (double v : values)
        if (encoding.encode(v) != srgbEncode(v) && ++mismatches < 10)
            ADD_FAILURE() << "value " << v << ": " << int(encoding.encode(v)) << " vs " << int(srgbEncode(v));
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace tavimero
