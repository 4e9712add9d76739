// The calling thread's error text: the last tethering failure recorded on this thread, as
// the tag of the failed step and the HRESULT. Never cleared by a success.
#pragma once

#include <cstdint>

namespace tavimero {

// Room for the text and its terminator; longer texts are cut.
inline constexpr int errorTextSize = 200;

// What a thread reports when even the room for its text could not be had.
inline constexpr char outOfMemoryText[] = "out of memory (0x8007000E)";

// True for a failure (negative hr), after replacing the thread's text with
// "<tag> (0x<8 upper-case hex digits>)"; false, leaving the text alone, for any other hr.
bool recordFailure(const char* tag, std::int32_t hr) noexcept;

// Replaces the thread's text with a fixed one (ASCII), cut to fit.
void setErrorText(const char* text) noexcept;

// The thread's text; empty when this thread recorded nothing.
const char* errorText() noexcept;

// The thread's room for its text (errorTextSize bytes), made by the first failure that the
// thread records. Null when the thread has none: with `make`, when it cannot be made, after
// which `lostText` tells that a failure went unrecorded.
char* threadErrorRoom(bool make) noexcept;
bool lostText() noexcept;

}  // namespace tavimero
