// What the files shared with the application say: is it running, is it being started.
#pragma once

#include "start_decision.h"

#include <string>

namespace tavimero::opener {

// Tries to lock byte 0 of the lock file, which the running application keeps locked,
// and unlocks it at once.
LockProbe probeLockFile(const std::wstring& lockFile);

// Whether the start marker was written less than 15 s ago. An absent or unreadable
// marker is not fresh.
bool markerIsFreshOnDisk(const std::wstring& marker);

}  // namespace tavimero::opener
