#include "error_text.h"

#include <cstdio>

namespace tavimero {

namespace {

// A fixed buffer per thread: recording a failure never allocates, so it cannot fail when
// memory has run out.
thread_local char text[errorTextSize];

}  // namespace

bool recordFailure(const char* tag, std::int32_t hr) {
    if (hr >= 0) return false;
    // The 32-bit pattern, whatever the width of long on the compiler.
    std::snprintf(text, sizeof text, "%s (0x%08lX)", tag, static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
    return true;
}

void setErrorText(const char* fixed) { std::snprintf(text, sizeof text, "%s", fixed); }

const char* errorText() { return text; }

}  // namespace tavimero
