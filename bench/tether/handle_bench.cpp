// The cost of checking a session handle under Wine: Wpd.hasEvents on a forged handle and on a
// live one, and Wpd.nextEvent with no wait on a live session's empty queue, against an export
// that does next to nothing (Wpd.lastError on a thread without an error text) and an empty
// function called through a pointer. Rounds of all of them interleaved; each round times
// CALLS calls of each and gives nanoseconds per call; the table has the median round (and
// the fastest and slowest) and the median less that of the empty export. The last row has
// four threads at once on one live handle, where the lookup's lock is shared.
//   handle_bench.exe [rounds [calls]]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "fake_jvm.h"
#include "fake_wpd.h"
#include "library.h"

namespace {

using namespace std::chrono;

using Open = jlong JNICALL(JNIEnv*, jclass, jstring);
using Close = void JNICALL(JNIEnv*, jclass, jlong);
using HasEvents = jboolean JNICALL(JNIEnv*, jclass, jlong);
using NextEvent = jstring JNICALL(JNIEnv*, jclass, jlong, jint);
using LastError = jstring JNICALL(JNIEnv*, jclass);

__attribute__((noinline)) jstring JNICALL nothing(JNIEnv*, jclass) { return nullptr; }

struct Kind {
    const char* name;
    std::function<void(int calls)> run;
    std::vector<double> ns;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    const int calls = argc > 2 ? std::atoi(argv[2]) : 200000;
    const auto& library = tavimero::testing::tavimeroRaw();
    auto* const open = library.exportOf<Open>("Java_orvanel_tavimero_photo_tether_Wpd_open");
    auto* const close = library.exportOf<Close>("Java_orvanel_tavimero_photo_tether_Wpd_close");
    auto* const hasEvents = library.exportOf<HasEvents>("Java_orvanel_tavimero_photo_tether_Wpd_hasEvents");
    auto* const nextEvent = library.exportOf<NextEvent>("Java_orvanel_tavimero_photo_tether_Wpd_nextEvent");
    auto* const lastError = library.exportOf<LastError>("Java_orvanel_tavimero_photo_tether_Wpd_lastError");

    tavimero::testing::FakeJvm jvm;
    JNIEnv* const env = jvm.env();
    tavimero::fakewpd::FakeDevice device;
    device.id = L"bench-camera";
    tavimero::fakewpd::addDevice(device);
    const jlong live = open(env, nullptr, jvm.string(u"bench-camera"));
    if (live == 0 || !hasEvents(env, nullptr, live)) {
        std::fprintf(stderr, "cannot open the fake camera: is the fake WPD registered?\n");
        return 1;
    }
    const jlong forged = live ^ (jlong{1} << 20);
    LastError* volatile floor = &nothing;  // volatile: the call is not inlined away

    std::atomic<jboolean> sink{0};
    std::vector<Kind> kinds = {
        {"empty function through a pointer", [&](int n) { for (int i = 0; i < n; ++i) floor(env, nullptr); }, {}},
        {"Wpd.lastError, no error text (empty export)",
         [&](int n) { for (int i = 0; i < n; ++i) lastError(env, nullptr); }, {}},
        {"Wpd.hasEvents, forged handle",
         [&](int n) { for (int i = 0; i < n; ++i) sink.fetch_or(hasEvents(env, nullptr, forged), std::memory_order_relaxed); },
         {}},
        {"Wpd.hasEvents, live handle",
         [&](int n) { for (int i = 0; i < n; ++i) sink.fetch_or(hasEvents(env, nullptr, live), std::memory_order_relaxed); },
         {}},
        {"Wpd.nextEvent, live handle, empty queue, no wait",
         [&](int n) { for (int i = 0; i < n; ++i) nextEvent(env, nullptr, live, 0); }, {}},
        {"Wpd.hasEvents, live handle, 4 threads at once",
         [&](int n) {
             std::vector<std::thread> threads;
             for (int t = 0; t < 4; ++t)
                 threads.emplace_back([&] {
                     for (int i = 0; i < n; ++i) sink.fetch_or(hasEvents(env, nullptr, live), std::memory_order_relaxed);
                 });
             for (auto& thread : threads) thread.join();
         },
         {}},
    };
    for (auto& kind : kinds) kind.run(calls / 10);  // warm up
    for (int round = 0; round < rounds; ++round)
        for (auto& kind : kinds) {
            const auto start = steady_clock::now();
            kind.run(calls);
            kind.ns.push_back(duration<double, std::nano>(steady_clock::now() - start).count() / calls);
        }
    close(env, nullptr, live);

    const double empty = median(kinds[1].ns);
    std::printf("%d rounds of %d calls each, interleaved; nanoseconds per call (per call of each thread in "
                "the last row)\n\n",
                rounds, calls);
    std::printf("| call | median | fastest | slowest | median less the empty export |\n|---|---:|---:|---:|---:|\n");
    for (const auto& kind : kinds)
        std::printf("| %s | %.1f | %.1f | %.1f | %.1f |\n", kind.name, median(kind.ns),
                    *std::min_element(kind.ns.begin(), kind.ns.end()), *std::max_element(kind.ns.begin(), kind.ns.end()),
                    median(kind.ns) - empty);
    return sink.load() ? 0 : 1;
}
