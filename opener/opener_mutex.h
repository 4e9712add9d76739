// Serialises the start decision among openers that arrive together.
#pragma once

#include "unique_handle.h"

namespace tavimero::opener {

// Creates or opens "Local\TavimeroPhotoOpen" and waits for it at most 10 s; after that
// the run goes on without it rather than hang behind a stuck opener. Without a handle
// there is nothing to wait for.
class OpenerMutex {
public:
    OpenerMutex() noexcept;
    // Releasing a mutex that the wait did not win fails harmlessly.
    ~OpenerMutex();
    OpenerMutex(const OpenerMutex&) = delete;
    OpenerMutex& operator=(const OpenerMutex&) = delete;

private:
    UniqueHandle mutex_;
};

}  // namespace tavimero::opener
