// Whether this run starts the application, from the lock file and the start marker.
#pragma once

#include <cstdint>

namespace tavimero::opener {

// What probing byte 0 of the application's lock file found.
enum class LockProbe {
    heldByApplication,  // the byte could not be locked: the application runs
    free,               // the byte could be locked, and was unlocked at once
    unavailable,        // no lock file, or it could not be opened
};

// 15 s in FILETIME units (100 ns): long enough for a started application to take its lock.
inline constexpr std::uint64_t markerFreshness = 150'000'000;

// A marker written less than 15 s ago means another opener has just started the
// application. One dated ahead of the clock proves nothing and does not hold a start back.
bool markerIsFresh(std::uint64_t now, std::uint64_t lastWrite);

// The lock decides first; the marker is only read when the application does not hold
// its lock, so readMarkerIsFresh is not called otherwise.
template <typename ReadMarkerIsFresh>
bool startIsDue(LockProbe lock, ReadMarkerIsFresh&& readMarkerIsFresh) {
    if (lock == LockProbe::heldByApplication) return false;
    return !readMarkerIsFresh();
}

}  // namespace tavimero::opener
