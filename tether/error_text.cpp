#include "error_text.h"

#include <cstdio>

namespace tavimero {

bool recordFailure(const char* tag, std::int32_t hr) noexcept {
    if (hr >= 0) return false;
    char* room = threadErrorRoom(true);
    // The 32-bit pattern, whatever the width of long on the compiler.
    if (room != nullptr)
        std::snprintf(room, errorTextSize, "%s (0x%08lX)", tag,
                      static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
    return true;
}

void setErrorText(const char* fixed) noexcept {
    if (char* room = threadErrorRoom(true)) std::snprintf(room, errorTextSize, "%s", fixed);
}

const char* errorText() noexcept {
    if (const char* room = threadErrorRoom(false)) return room;
    return lostText() ? outOfMemoryText : "";
}

}  // namespace tavimero
