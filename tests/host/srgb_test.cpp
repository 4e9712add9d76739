#include "srgb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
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

TEST(SrgbTable, TellingEntriesAndNeverDecreases) {
    const SrgbTable& table = srgbEncoding().table();
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[205], 10);
    EXPECT_EQ(table[32768], 188);
    EXPECT_EQ(table[65535], 255);
    // 205 is the last sample on the linear segment, 206 the first on the power curve.
    EXPECT_LE(205.0 / 65535.0, 0.0031308);
    EXPECT_GT(206.0 * (1.0 / 65535.0), 0.0031308);
    EXPECT_EQ(table[206], static_cast<int>(std::lround((std::pow(206.0 / 65535.0, 1.0 / 2.4) * 1.055 - 0.055) * 255.0)));
    for (std::size_t i = 1; i < table.size(); ++i) ASSERT_LE(table[i - 1], table[i]) << "entry " << i;
    EXPECT_EQ(table[65535 - 100], 255);  // the top few hundred entries round up to 255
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

TEST(SrgbTable, FirstCallsRacingBuildItOnce) {
    std::vector<const SrgbEncoding*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &srgbEncoding(); });
    for (auto& t : threads) t.join();
    for (const SrgbEncoding* encoding : seen) EXPECT_EQ(encoding, seen[0]);
    EXPECT_EQ(srgbEncodingBuildCount(), 1);
}

}  // namespace
}  // namespace tavimero
