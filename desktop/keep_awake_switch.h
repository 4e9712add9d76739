// The keep-awake flag and the one change that may reach the system at a time.
#pragma once

#include <mutex>

namespace tavimero {

class KeepAwakeSwitch {
public:
    // Brings the flag to `on` through apply(on), which makes the system call and says
    // whether it succeeded; when the flag holds that value already, nothing is called. The
    // test and the call are serialised, so that calls racing with the same value reach the
    // system once and never stack requests. True when `on` holds afterwards.
    template <typename Apply>
    bool request(bool on, Apply&& apply) {
        const std::scoped_lock hold(mutex_);
        if (on == on_) return true;
        if (!apply(on)) return false;
        on_ = on;
        return true;
    }

private:
    std::mutex mutex_;
    bool on_ = false;
};

}  // namespace tavimero
