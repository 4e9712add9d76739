// Hostile RAW files through the three RawDecoder exports of the DLL under Wine: every file
// of ../shared/raw-hostile (when present) and of the regression corpus gives null or a
// well-formed result, frees every block it took from the C runtime, spends at most the
// stated CPU time per call (the process's own accounting, GetProcessTimes) and keeps the
// process's peak working set within the stated bound. A program of its own, so that the
// peak belongs to these calls.
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fake_jvm.h"
#include "import_hooks.h"
#include "raw_calls.h"
#include "raw_exports.h"

namespace tavimero::testing {
namespace {

// No call reaches more than one or two of Wine's 10 ms clock ticks; before their mends the
// two bombs took 16 to 18 s and 5 to 6 GB each.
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

SIZE_T peakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PeakWorkingSetSize : 0;
}

std::filesystem::path folderNamed(const char* variable) {
    const char* folder = std::getenv(variable);
    return folder == nullptr ? std::filesystem::path() : std::filesystem::path(folder);
}

TEST(HostileFiles, EachGivesNullOrAValidResultWithinItsBounds) {
    const auto files = filesIn({folderNamed("TAVIMERO_HOSTILE_DIR"), folderNamed("TAVIMERO_REGRESSION_CORPUS")});
    if (files.empty()) GTEST_SKIP() << "no hostile files";
    const RawExports exports{decodeExport(), embeddedJpegExport(), whiteBalanceExport()};
    FakeJvm jvm;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const jbyteArray file = jvm.byteArray(readFile(path));
        for (const RawCall& call : rawCalls()) {
            SCOPED_TRACE(call.name);
            // Once unwatched: the first exception thrown inside the DLL sets up the
            // runtime's exception state for good, which is no leak of the call.
            call.run(exports, jvm, file);
            AllocationHooks hooks(tavimeroRaw().module());
            const double before = processCpuSeconds();
            EXPECT_EQ(call.run(exports, jvm, file).problem, "");
            const double spent = processCpuSeconds() - before;
            EXPECT_LE(spent, maxCpuSecondsPerCall) << "CPU seconds";
            EXPECT_EQ(hooks.liveAllocations(), 0u) << hooks.liveBytes() << " bytes not given back";
            std::printf("%-45s %-22s %6.3f s CPU\n", path.filename().string().c_str(), call.name, spent);
        }
    }
    EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
    const SIZE_T peak = peakWorkingSet();
    std::printf("peak working set %zu KiB\n", static_cast<std::size_t>(peak >> 10));
    EXPECT_GT(peak, 0u);
    EXPECT_LE(peak, maxPeakWorkingSet);
}

}  // namespace
}  // namespace tavimero::testing
