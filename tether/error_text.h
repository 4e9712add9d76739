// The calling thread's error text: the last tethering failure recorded on this thread, as
// the tag of the failed step and the HRESULT. Never cleared by a success.
#pragma once

#include <cstdint>

namespace tavimero {

// Room for the text and its terminator; longer texts are cut.
inline constexpr int errorTextSize = 200;

// True for a failure (negative hr), after replacing the thread's text with
// "<tag> (0x<8 upper-case hex digits>)"; false, leaving the text alone, for any other hr.
bool recordFailure(const char* tag, std::int32_t hr);

// Replaces the thread's text with a fixed one (ASCII), cut to fit.
void setErrorText(const char* text);

// The thread's text; empty when this thread recorded nothing.
const char* errorText();

}  // namespace tavimero
