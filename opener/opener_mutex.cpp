#include "opener_mutex.h"

namespace tavimero::opener {

OpenerMutex::OpenerMutex() noexcept : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\TavimeroPhotoOpen")) {
    // Owned, abandoned, timed out or failed: the run goes on alike.
    if (mutex_) WaitForSingleObject(mutex_.get(), 10'000);
}

OpenerMutex::~OpenerMutex() {
    if (mutex_) ReleaseMutex(mutex_.get());
}

}  // namespace tavimero::opener
