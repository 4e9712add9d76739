#include "keep_awake_switch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "start_gate.h"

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

// On again renews the request (clear, then set); off again needs nothing.
TEST(KeepAwakeSwitch, OnAgainRenewsOffAgainIsNothing) {
    KeepAwakeSwitch keepAwake;
    SystemCalls system;
    EXPECT_TRUE(keepAwake.request(true, std::ref(system)));
    EXPECT_TRUE(keepAwake.request(true, std::ref(system)));
    EXPECT_TRUE(keepAwake.request(true, std::ref(system)));
    EXPECT_TRUE(keepAwake.request(false, std::ref(system)));
    EXPECT_TRUE(keepAwake.request(false, std::ref(system)));
    EXPECT_EQ(system.calls, (std::vector<bool>{true, false, true, false, true, false}));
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
    EXPECT_TRUE(keepAwake.request(false, std::ref(system))) << "still off";
    system.succeeds = true;
    EXPECT_TRUE(keepAwake.request(true, std::ref(system)));  // still off, so it asks again
    system.succeeds = false;
    EXPECT_FALSE(keepAwake.request(false, std::ref(system)));
    system.succeeds = true;
    EXPECT_TRUE(keepAwake.request(false, std::ref(system)));  // still on, so it asks again
    EXPECT_EQ(system.calls, (std::vector<bool>{true, true, false, false}));
}

// A request that the system ended may refuse the clear; the renewal sets it all the same.
// A refused set leaves it off, and off needs nothing more.
TEST(KeepAwakeSwitch, RenewalSetsAfterARefusedClearAndIsOffAfterARefusedSet) {
    KeepAwakeSwitch keepAwake;
    std::vector<bool> calls;
    bool clearSucceeds = false;
    bool setSucceeds = true;
    const auto system = [&](bool on) {
        calls.push_back(on);
        return on ? setSucceeds : clearSucceeds;
    };
    EXPECT_TRUE(keepAwake.request(true, system));
    EXPECT_TRUE(keepAwake.request(true, system));
    setSucceeds = false;
    EXPECT_FALSE(keepAwake.request(true, system));
    EXPECT_TRUE(keepAwake.request(false, system));
    EXPECT_EQ(calls, (std::vector<bool>{true, false, true, false, true}));
}

// Threads that ask for the same state at once, while the system takes its time, never
// stack requests: the count of sets less clears stays at 0 or 1.
TEST(KeepAwakeSwitch, RacingCallsNeverStackRequests) {
    KeepAwakeSwitch keepAwake;
    constexpr int threads = 16;
    std::atomic<int> count{0};
    std::atomic<int> highest{0};
    std::atomic<int> clears{0};
    for (const bool on : {true, false}) {
        std::atomic<int> held{0};
        ::tavimero::testing::StartGate start(threads);
        std::vector<std::jthread> callers;
        for (int i = 0; i < threads; ++i)
            callers.emplace_back([&] {
                start.arriveAndWait();
                const bool reached = keepAwake.request(on, [&](bool set) {
                    const int now = count += set ? 1 : -1;
                    if (!set) ++clears;
                    int seen = highest;
                    while (now > seen && !highest.compare_exchange_weak(seen, now)) {
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    return true;
                });
                held += reached;
            });
        callers.clear();
        EXPECT_EQ(held, threads) << "on = " << on;
        EXPECT_EQ(count, on ? 1 : 0) << "on = " << on;
    }
    EXPECT_EQ(highest, 1);
    EXPECT_EQ(clears, threads) << "15 renewals and one clear";
}

}  // namespace

}  // namespace tavimero::testing
