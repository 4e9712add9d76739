/*
 * Checks the two decisions behind a start without files, processes or a mutex. markerIsFresh gets
 * both times as plain numbers, while startIsDue gets the lock's state as a value and the marker as
 * a callback, so a table can set up each situation directly and also see whether the marker was
 * consulted.
 */
#include "start_decision.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tavimero::opener {
namespace {

TEST(MarkerFreshness, YoungerThanFifteenSecondsAndNotInTheFuture) {
    constexpr std::uint64_t written = 133'000'000'000'000'000;  // some day in 2022
    constexpr std::uint64_t maximum = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t now, lastWrite;
        bool fresh;
    };
    // The rows near 0 and maximum catch unsigned wrap-around: 0 - maximum is 1, which would look
    // fresh, and maximum - 149'999'999 + 150'000'000 is 0, which would make a fresh marker look
    // stale.
    const Case cases[] = {
        {written, written, true},
        {written + 1, written, true},
        {written + 149'000'000, written, true},  // 14.9 s
        {written + 149'999'999, written, true},
        {written + 150'000'000, written, false},  // exactly 15 s
        {written + 155'000'000, written, false},
        {written - 1, written, false},  // dated ahead of the clock
        {written - 36'000'000'000, written, false},
        {0, maximum, false},
        {maximum, 0, false},
        {maximum, maximum - 149'999'999, true},
        {149'999'999, 0, true},
        {150'000'000, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(markerIsFresh(c.now, c.lastWrite), c.fresh) << "now " << c.now << " written " << c.lastWrite;
}

TEST(StartDecision, LockFirstThenMarker) {
    struct Case {
        LockProbe lock;
        bool markerFresh;
        bool markerRead, start;
    };
    // A held lock settles the matter with the marker unread. An unavailable probe counts like a
    // free lock, so the marker decides.
    const Case cases[] = {
        {LockProbe::heldByApplication, false, false, false},
        {LockProbe::heldByApplication, true, false, false},
        {LockProbe::free, true, true, false},
        {LockProbe::free, false, true, true},
        {LockProbe::unavailable, true, true, false},
        {LockProbe::unavailable, false, true, true},
    };
    for (const Case& c : cases) {
        bool markerRead = false;
        const bool start = startIsDue(c.lock, [&] {
            markerRead = true;
            return c.markerFresh;
        });
        EXPECT_EQ(start, c.start) << static_cast<int>(c.lock) << " fresh " << c.markerFresh;
        EXPECT_EQ(markerRead, c.markerRead) << static_cast<int>(c.lock) << " fresh " << c.markerFresh;
    }
}

}  // namespace
}  // namespace tavimero::opener
