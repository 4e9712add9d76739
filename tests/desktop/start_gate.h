// Lets a number of threads begin a step together, the last to arrive opening the gate.
// Instead of std::latch: in the MinGW build of libstdc++ 12 a latch waits through a shared
// pool of waiters that can miss a wake-up, which left five of eight threads asleep for good
// under load; a mutex and a condition variable cannot miss one.
#pragma once

#include <condition_variable>
#include <mutex>

namespace tavimero::testing {

class StartGate {
public:
    explicit StartGate(int threads) : left_(threads) {}

    void arriveAndWait() {
        std::unique_lock hold(lock_);
        if (--left_ <= 0) {
            open_.notify_all();
            return;
        }
        open_.wait(hold, [this] { return left_ <= 0; });
    }

private:
    std::mutex lock_;
    std::condition_variable open_;
    int left_;
};

}  // namespace tavimero::testing
