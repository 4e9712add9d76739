// The keep-awake flag and the one change that may reach the system at a time.
#pragma once

#include <mutex>

namespace tavimero {

class KeepAwakeSwitch {
public:
    // Brings the flag to `on` through apply(on), which makes the system call (true: set the
    // request, false: clear it) and says whether it succeeded. Off when off already calls
    // nothing. On when on already renews the request, clear then set: on a Modern Standby
    // machine on battery the system ends system-required requests a while after the sleep
    // timeout, with the flag still on, and the application must be able to ask again. The
    // clear keeps the set from stacking on a request that still holds, and its result does
    // not count, since a request that the system ended may refuse it. The test and the
    // calls are serialised, so that racing calls never stack requests either. True when
    // `on` holds afterwards.
    template <typename Apply>
    bool request(bool on, Apply&& apply) {
        const std::scoped_lock hold(mutex_);
        if (!on) {
            if (!on_) return true;
            if (!apply(false)) return false;
            on_ = false;
            return true;
        }
        if (on_) apply(false);
        on_ = apply(true);
        return on_;
    }

private:
    std::mutex mutex_;
    bool on_ = false;
};

}  // namespace tavimero
