// A process of its own, so that these are the process's first uses of the encoding and
// its threads really race to build it.
#include "srgb.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace tavimero {
namespace {

TEST(SrgbEncodingFirstUse, ThreadsRacingTheFirstCallBuildItOnceAndAllGetItWhole) {
    ASSERT_EQ(srgbEncodingBuildCount(), 0) << "built before the race: the race would prove nothing";

    constexpr int callers = 16;
    struct Seen {
        const SrgbEncoding* encoding = nullptr;
        int lastEntry = -1;  // the last entry that the build writes into the table
        int halfScale = -1;  // found through the steps, which the build prepares after the table
    };
    std::vector<Seen> seen(callers);
    std::latch start(callers);
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            const SrgbEncoding& encoding = srgbEncoding();
            // Read at once: a caller let through before the build ends would see it unfinished.
            seen[i] = {&encoding, encoding.table()[65535], encoding.encode(0.5)};
        });
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(srgbEncodingBuildCount(), 1);
    for (int i = 0; i < callers; ++i) {
        EXPECT_EQ(seen[i].encoding, seen[0].encoding) << "caller " << i;
        EXPECT_EQ(seen[i].lastEntry, 255) << "caller " << i;
        EXPECT_EQ(seen[i].halfScale, 188) << "caller " << i;
    }
}

}  // namespace
}  // namespace tavimero
