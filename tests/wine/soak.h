// The frame of a soak under Wine: its options (length, threads, seed), a seeded random
// source per thread, a watchdog that ends the process with the seed and the stuck call when
// a call passes its bound, tallies of calls and faults, and the process's private memory and
// handle count.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tavimero::testing {

struct SoakOptions {
    std::chrono::seconds length;
    unsigned threads;
    std::uint64_t seed;
};

// --seconds N, --threads N and --seed N, else the defaults and a seed from the clock.
SoakOptions soakOptions(int argc, char** argv, std::chrono::seconds length, unsigned threads);

// The random source of one thread: the same seed and index give the same choices.
std::mt19937_64 soakRandom(std::uint64_t seed, unsigned index);

// What a call is in, per thread; a call past its bound (or a stop that never comes) makes
// the watchdog print the seed and the call and end the process with exit status 3.
class Watchdog {
public:
    Watchdog(std::uint64_t seed, unsigned slots);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    class Call {
    public:
        Call(Watchdog& dog, unsigned slot, const char* name, std::chrono::milliseconds bound);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        Watchdog& dog_;
        unsigned slot_;
    };

    // The largest private memory that the watchdog saw, sampled every 100 ms.
    std::size_t peakPrivateBytes() const { return peak_; }

private:
    struct Slot {
        std::atomic<const char*> call{nullptr};
        std::atomic<std::int64_t> deadline{0};  // steady clock, in nanoseconds
    };
    void watch();

    const std::uint64_t seed_;
    std::vector<Slot> slots_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> peak_{0};
    std::thread thread_;
};

// Counts by name, shared by the threads.
class Tally {
public:
    void add(const std::string& name, std::uint64_t count = 1);
    std::uint64_t total() const;
    std::string text() const;  // "name count, name count, ..."

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::uint64_t> counts_;
};

struct ProcessFootprint {
    std::size_t privateBytes;
    unsigned long handles;
};
ProcessFootprint processFootprint();
std::size_t privateBytes();

// Prints the failure with the seed and ends the process with exit status 1.
[[noreturn]] void soakFailed(std::uint64_t seed, const std::string& what);

// The footprint at the start, after the warm-up, at its peak and at the end of a soak.
struct FootprintRecord {
    ProcessFootprint start;
    ProcessFootprint warm;
    std::size_t peakPrivateBytes;
    ProcessFootprint end;
};
// Prints the record; fails the soak when the end passes the warm-up by more than the slack.
void checkFootprint(std::uint64_t seed, const FootprintRecord& record, std::size_t privateBytesSlack,
                    unsigned long handleSlack);

}  // namespace tavimero::testing
