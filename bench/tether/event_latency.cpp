// The latency from Events::OnEvent on a thread of the fake WPD to the return of a waiting
// Wpd.nextEvent, against a bare condition-variable hand-off between the same two threads,
// the two interleaved event by event:
//   event_latency.exe [events]
// Prints the median and the 99th percentile of each, and their ratios, as a Markdown table.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "fake_jvm.h"
#include "fake_wpd.h"
#include "library.h"

namespace {

using namespace std::chrono;
using tavimero::fakewpd::Value;
using tavimero::fakewpd::Values;

using Open = jlong JNICALL(JNIEnv*, jclass, jstring);
using Close = void JNICALL(JNIEnv*, jclass, jlong);
using NextEvent = jstring JNICALL(JNIEnv*, jclass, jlong, jint);

double microsecondsOf(steady_clock::duration d) { return duration<double, std::micro>(d).count(); }

struct Summary {
    double median;
    double p99;
};

Summary summarise(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

// Spins until the flag is set: the waiting side must be asleep in its wait before the
// other side hands over, or the hand-off measures nothing.
void settle(const std::atomic<bool>& waiting) {
    while (!waiting.load()) std::this_thread::yield();
    const auto until = steady_clock::now() + microseconds(200);
    while (steady_clock::now() < until) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int events = argc > 1 ? std::atoi(argv[1]) : 10000;
    const auto& library = tavimero::testing::tavimeroRaw();
    auto* const open = library.exportOf<Open>("Java_orvanel_tavimero_photo_tether_Wpd_open");
    auto* const close = library.exportOf<Close>("Java_orvanel_tavimero_photo_tether_Wpd_close");
    auto* const nextEvent = library.exportOf<NextEvent>("Java_orvanel_tavimero_photo_tether_Wpd_nextEvent");

    tavimero::testing::FakeJvm jvm;
    tavimero::fakewpd::FakeDevice device;
    device.id = L"bench-camera";
    tavimero::fakewpd::addDevice(device);
    const jlong handle = open(jvm.env(), nullptr, jvm.string(u"bench-camera"));
    if (handle == 0) {
        std::fprintf(stderr, "cannot open the fake camera: is the fake WPD registered?\n");
        return 1;
    }

    std::vector<steady_clock::time_point> fired(events), bareSent(events);
    std::vector<double> library_us, bare_us;
    std::atomic<bool> waitingForBare{false}, waitingForEvent{false};
    std::mutex bareLock;
    std::condition_variable bareWake;
    bool bareReady = false;

    // On the fake's thread, before each event: a bare hand-off, then the event itself.
    const auto beforeEach = [&](std::size_t i) {
        settle(waitingForBare);
        waitingForBare = false;
        bareSent[i] = steady_clock::now();
        {
            const std::lock_guard hold(bareLock);
            bareReady = true;
        }
        bareWake.notify_all();
        settle(waitingForEvent);
        waitingForEvent = false;
        fired[i] = steady_clock::now();
    };
    std::vector<tavimero::fakewpd::EventParameters> batch;
    for (int i = 0; i < events; ++i)
        batch.push_back(Values{{WPD_EVENT_PARAMETER_EVENT_ID, Value::guid(WPD_EVENT_OBJECT_ADDED)},
                               {WPD_OBJECT_ID, Value::string(L"o" + std::to_wstring(i))}});
    const unsigned firing = tavimero::fakewpd::startFiring(L"bench-camera", std::move(batch), {}, false, beforeEach);

    for (int i = 0; i < events; ++i) {
        {
            std::unique_lock hold(bareLock);
            waitingForBare = true;
            bareWake.wait(hold, [&] { return bareReady; });
            bareReady = false;
        }
        bare_us.push_back(microsecondsOf(steady_clock::now() - bareSent[i]));
        waitingForEvent = true;
        if (nextEvent(jvm.env(), nullptr, handle, 10000) == nullptr) {
            std::fprintf(stderr, "event %d did not arrive\n", i);
            return 1;
        }
        library_us.push_back(microsecondsOf(steady_clock::now() - fired[i]));
    }
    tavimero::fakewpd::finishFiring(firing);
    close(jvm.env(), nullptr, handle);

    const Summary ours = summarise(library_us), bare = summarise(bare_us);
    std::printf("%d events, each after a bare hand-off between the same threads; microseconds\n\n", events);
    std::printf("| hand-off | median | 99th percentile |\n|---|---:|---:|\n");
    std::printf("| OnEvent to nextEvent's return | %.1f | %.1f |\n", ours.median, ours.p99);
    std::printf("| bare condition variable | %.1f | %.1f |\n", bare.median, bare.p99);
    std::printf("| ratio | %.2f | %.2f |\n", ours.median / bare.median, ours.p99 / bare.p99);
    return 0;
}
