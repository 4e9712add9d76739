// The COM apartment of the tethering calls: the process's multithreaded apartment, kept
// alive for good by a keeper thread, with every calling thread joined to it.
#pragma once

#include <windows.h>

namespace tavimero {

// Starts the keeper thread once per process, then joins the calling thread to the
// multithreaded apartment and never takes it out again (a thread already in a
// single-threaded apartment stays there). S_OK, or the failure to start the keeper, which
// a later call tries again.
HRESULT ensureComApartment() noexcept;

}  // namespace tavimero
