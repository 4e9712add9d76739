// The thread's room for its error text on the host, where thread-local storage is the
// system's own and costs no allocation.
#include "error_text.h"

namespace tavimero {

namespace {

thread_local char room[errorTextSize];
thread_local bool made = false;

}  // namespace

char* threadErrorRoom(bool make) noexcept {
    if (make) made = true;
    return made ? room : nullptr;
}

bool lostText() noexcept { return false; }

}  // namespace tavimero
