#include "keep_awake_switch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

namespace tavimero::testing {

namespace {

// Stands in for PowerSetRequest (true) and PowerClearRequest (false).
struct SystemCalls {
    std::vector<bool> calls;
    bool succeeds = true;
    bool operator()(bool on) {
        calls.push_back(on);
        return succeeds;
    }
};

TEST(KeepAwakeSwitch, OnlyChangesReachTheSystem) {
    KeepAwakeSwitch keepAwake;
    SystemCalls system;
    EXPECT_TRUE(keepAwake.request(true, std::ref(system)));
    EXPECT_TRUE(keepAwake.request(true, std::ref(system)));
    EXPECT_TRUE(keepAwake.request(false, std::ref(system)));
    EXPECT_EQ(system.calls, (std::vector<bool>{true, false}));
}

TEST(KeepAwakeSwitch, StartsOffSoThatOffNeedsNoCall) {
    KeepAwakeSwitch keepAwake;
    SystemCalls system;
    EXPECT_TRUE(keepAwake.request(false, std::ref(system)));
    EXPECT_TRUE(system.calls.empty());
}

TEST(KeepAwakeSwitch, RefusedChangeLeavesTheStateAsItWas) {
    KeepAwakeSwitch keepAwake;
    SystemCalls system;
    system.succeeds = false;
    EXPECT_FALSE(keepAwake.request(true, std::ref(system)));
    system.succeeds = true;
    EXPECT_TRUE(keepAwake.request(true, std::ref(system)));  // still off, so it asks again
    system.succeeds = false;
    EXPECT_FALSE(keepAwake.request(false, std::ref(system)));
    EXPECT_TRUE(keepAwake.request(true, std::ref(system)));  // still on: nothing to do
    system.succeeds = true;
    EXPECT_TRUE(keepAwake.request(false, std::ref(system)));
    EXPECT_EQ(system.calls, (std::vector<bool>{true, true, false, false}));
}

// Threads that ask for the same state at once, while the system takes its time over the
// first of them, must not stack requests.
TEST(KeepAwakeSwitch, RacingCallsWithTheSameValueReachTheSystemOnce) {
    KeepAwakeSwitch keepAwake;
    constexpr int threads = 16;
    for (const bool on : {true, false}) {
        std::atomic<int> calls{0};
        std::atomic<int> held{0};
        std::latch start(threads);
        std::vector<std::jthread> callers;
        for (int i = 0; i < threads; ++i)
            callers.emplace_back([&] {
                start.arrive_and_wait();
                const bool reached = keepAwake.request(on, [&](bool) {
                    ++calls;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    return true;
                });
                held += reached;
            });
        callers.clear();
        EXPECT_EQ(calls, 1) << "on = " << on;
        EXPECT_EQ(held, threads) << "on = " << on;
    }
}

}  // namespace

}  // namespace tavimero::testing
