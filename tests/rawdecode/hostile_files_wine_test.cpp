// Hostile RAW files through the three RawDecoder exports of the DLL under Wine: every file
// of ../shared/raw-hostile (when present) and of the regression corpus gives null or a
// well-formed result, frees every block it took from the C runtime, spends at most the
// stated CPU time per call (the process's own accounting, GetProcessTimes) and keeps the
// process's peak working set within the stated bound. A program of its own, so that the
// peak belongs to these calls. The calls, and those on the real camera files of
// ../shared/raw-samples, run on a thread with half the stack of a JVM thread. Each call
// runs under a watchdog of its own: a call whose bound was lost ends the program within
// seconds, naming its file and itself, instead of running for minutes.
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "budget_edge.h"
#include "exports_under_test.h"
#include "fake_jvm.h"
#include "import_hooks.h"
#include "raw_calls.h"
#include "small_stack.h"

namespace tavimero::testing {
namespace {

// No hostile file's call reaches more than one or two of Wine's 10 ms clock ticks (before
// their mends the two bombs took 16 to 18 s and 5 to 6 GB each); a bomb at the pixel
// budget's edge develops within the bounds.
constexpr double maxCpuSecondsPerCall = 2.0;
constexpr SIZE_T maxPeakWorkingSet = SIZE_T{512} << 20;

double processCpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& t) {
        return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

// Ends the program when the call that it watches has not returned within its deadline:
// ten times the CPU bound in wall time, room for a machine shared with other tests.
class CallWatchdog {
public:
    CallWatchdog(const std::string& file, const char* call)
        : watcher_([this, file, call] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!returned_.wait_for(lock, deadline, [this] { return done_; })) {
                  std::printf("%s: %s still running after %lld s\n", file.c_str(), call,
                              static_cast<long long>(deadline.count()));
                  std::fflush(stdout);
                  TerminateProcess(GetCurrentProcess(), 3);
              }
          }) {}
    ~CallWatchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        returned_.notify_one();
        watcher_.join();
    }

private:
    static constexpr std::chrono::seconds deadline{static_cast<long long>(10 * maxCpuSecondsPerCall)};
    std::mutex mutex_;
    std::condition_variable returned_;
    bool done_ = false;
    std::thread watcher_;
};

SIZE_T peakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PeakWorkingSetSize : 0;
}

std::filesystem::path folderNamed(const char* variable) {
    const char* folder = std::getenv(variable);
    return folder == nullptr ? std::filesystem::path() : std::filesystem::path(folder);
}

// The three calls on a file, on a thread with the small stack that the JVM may give: each
// within its CPU bound and giving back every block it took.
void expectWithinBounds(FakeJvm& jvm, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const jbyteArray file = jvm.byteArray(bytes);
    onSmallStack([&] {
        SCOPED_TRACE(name);
        for (const RawCall& call : rawCalls()) {
            SCOPED_TRACE(call.name);
            // Once unwatched: the first exception thrown inside the DLL sets up the
            // runtime's exception state for good, which is no leak of the call.
            {
                const CallWatchdog watchdog(name, call.name);
                call.run(exportsUnderTest(), jvm, file);
            }
            AllocationHooks hooks(tavimeroRaw().module());
            const double before = processCpuSeconds();
            {
                const CallWatchdog watchdog(name, call.name);
                EXPECT_EQ(call.run(exportsUnderTest(), jvm, file).problem, "");
            }
            const double spent = processCpuSeconds() - before;
            EXPECT_LE(spent, maxCpuSecondsPerCall) << "CPU seconds";
            EXPECT_EQ(hooks.liveAllocations(), 0u) << hooks.liveBytes() << " bytes not given back";
            std::printf("%-45s %-22s %6.3f s CPU\n", name.c_str(), call.name, spent);
        }
    });
}

void expectPeakWithinBound() {
    const SIZE_T peak = peakWorkingSet();
    std::printf("peak working set %zu KiB\n", static_cast<std::size_t>(peak >> 10));
    EXPECT_GT(peak, 0u);
    EXPECT_LE(peak, maxPeakWorkingSet);
}

TEST(HostileFiles, EachGivesNullOrAValidResultWithinItsBounds) {
    const auto files = filesIn({folderNamed("TAVIMERO_HOSTILE_DIR"), folderNamed("TAVIMERO_REGRESSION_CORPUS")});
    if (files.empty()) GTEST_SKIP() << "no hostile files";
    FakeJvm jvm;
    for (const auto& path : files) expectWithinBounds(jvm, path.filename().string(), readFile(path));
    EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
    expectPeakWithinBound();
}

// Bombs of every coding at the pixel budget's edge (a file under 1 MiB may hold as many
// pixels as one of 1 MiB) stay within the bounds; one row past it, they are refused at once.
TEST(PixelBudget, BombsAtItsEdgeStayWithinTheBoundsAndPastItAreRefused) {
    constexpr std::size_t bytes = 512 * 1024;
    for (const Bomb& bomb : everyBomb) {
        // A JVM of its own for each bomb, as the program's peak is measured: the results of
        // one bomb are gone before the next.
        FakeJvm jvm;
        const int rows = bomb.edgeRows(bytes);
        expectWithinBounds(jvm, "bomb at the edge, " + bomb.name(), bomb.write(bombWidth, rows, bytes));
        const jbyteArray past = jvm.byteArray(bomb.write(bombWidth, rows + 1, bytes));
        const double before = processCpuSeconds();
        EXPECT_EQ(exportsUnderTest().decode(jvm.env(), nullptr, past, 300), nullptr) << bomb.name();
        EXPECT_LE(processCpuSeconds() - before, 0.05) << "CPU seconds to refuse " << bomb.name();
        EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
    }
    expectPeakWithinBound();
}

// Fujifilm's flat frames that fill a file under 1 MiB the most, X-Trans (whose demosaicing
// costs about three times AHD's) and Bayer: developed within the bounds.
TEST(PixelBudget, FlatFujifilmFramesFillingAFileUnderOneMibStayWithinTheBounds) {
    for (const fixture::FujiSensor sensor : {fixture::FujiSensor::XTrans, fixture::FujiSensor::Bayer}) {
        FakeJvm jvm;
        const auto file = fixture::writeFujiRaf(flatFujiFrame(sensor, fullFujiFrameWidth, fullFujiFrameRows)).file;
        expectWithinBounds(jvm, sensor == fixture::FujiSensor::XTrans ? "flat X-Trans frame" : "flat Bayer frame", file);
        EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
    }
    expectPeakWithinBound();
}

// Count bombs, files whose cost lies in a count that they give, not in their pixels: each
// call within the bounds.
TEST(CountBudget, CountBombsStayWithinTheBounds) {
    for (const auto& [name, file] : countBombs(false)) {
        FakeJvm jvm;
        expectWithinBounds(jvm, name, file);
        EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
    }
    expectPeakWithinBound();
}

// Metadata bombs, whose tags make LibRaw read, copy, decrypt or keep the same bytes again
// and again: each call within the bounds.
TEST(ReadBudget, MetadataBombsStayWithinTheBounds) {
    for (const SizedBomb& bomb : metadataBombs()) {
        FakeJvm jvm;
        expectWithinBounds(jvm, bomb.name, bomb.bytes);
        EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
    }
    expectPeakWithinBound();
}

// The real camera files, developed at full size and thinned, on the small stack.
TEST(HostileFiles, RealSamplesDecodeOnASmallStack) {
    const auto files = filesIn({folderNamed("TAVIMERO_SAMPLES")});
    if (files.empty()) GTEST_SKIP() << "no samples";
    FakeJvm jvm;
    onSmallStack([&] {
        for (const auto& path : files) {
            SCOPED_TRACE(path.filename().string());
            const jbyteArray file = jvm.byteArray(readFile(path));
            for (const jint limit : {0, 300}) {
                const jintArray pixels = exportsUnderTest().decode(jvm.env(), nullptr, file, limit);
                EXPECT_NE(pixels, nullptr) << "limit " << limit;
                EXPECT_EQ(checkPixels(jvm, pixels), "");
            }
        }
    });
    EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavimero::testing
