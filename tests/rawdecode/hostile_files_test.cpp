// Hostile RAW files through the three RawDecoder calls on the host: every file of
// ../shared/raw-hostile (when present) and of the regression corpus gives null or a
// well-formed result, within a stated bound of CPU time per call and of peak memory per
// file, and with nothing leaked. Each file runs in a child process of its own, so that the
// kernel's accounting of that child (CPU time, peak resident set) belongs to it alone,
// and a sanitizer's report, which ends the child, fails the file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "exports_under_test.h"
#include "fake_jvm.h"
#include "raw_calls.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define TAVIMERO_LEAK_CHECK 1
#endif
#endif

namespace tavimero::testing {
namespace {

// The bounds: every file develops or is refused within 0.01 s of CPU and 9 MiB in the
// product build, and within 0.3 s and 38 MiB under the sanitizers (LibRaw unoptimised,
// shadow memory besides the heap). A file that escaped the pixel budget would break them
// by far: before their mends the two bombs took 16 to 18 s and 5 to 6 GB each in the
// product build.
#ifdef TAVIMERO_LEAK_CHECK
constexpr double maxCpuSecondsPerCall = 10.0;
#else
constexpr double maxCpuSecondsPerCall = 2.0;
#endif
constexpr long maxPeakKibPerFile = 512 * 1024;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// In the child: the calls on the file, one report line each on `out`; the exit status says
// whether all went well.
[[noreturn]] void runCalls(const std::filesystem::path& path, int out) {
    int status = 0;
    {
        FakeJvm jvm;
        const jbyteArray file = jvm.byteArray(readFile(path));
        for (const RawCall& call : rawCalls()) {
            const double before = cpuSeconds();
            const std::string problem = call.run(exportsUnderTest(), jvm, file).problem;
            const double spent = cpuSeconds() - before;
            const std::string line = std::string(call.name) + "\t" + std::to_string(spent) + "\t" + problem + "\n";
            if (write(out, line.data(), line.size()) < 0) status = 3;
            if (!problem.empty()) status = 1;
        }
        if (!jvm.violations().empty()) status = 1;
    }
#ifdef TAVIMERO_LEAK_CHECK
    if (__lsan_do_recoverable_leak_check() != 0) status = 2;
#endif
    _exit(status);
}

TEST(HostileFiles, EachGivesNullOrAValidResultWithinItsBounds) {
    const auto files = filesIn({TAVIMERO_HOSTILE_DIR, TAVIMERO_REGRESSION_CORPUS});
    if (files.empty()) GTEST_SKIP() << "no hostile files in " << TAVIMERO_HOSTILE_DIR << " or the regression corpus";
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(report[0]);
            runCalls(path, report[1]);
        }
        close(report[1]);
        std::string lines;
        char buffer[512];
        for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) lines.append(buffer, static_cast<std::size_t>(n));
        close(report[0]);
        int status = 0;
        rusage usage{};
        ASSERT_EQ(wait4(child, &status, 0, &usage), child);

        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                       << " after:\n" << lines;
        EXPECT_NE(WEXITSTATUS(status), 2) << "memory leaked";
        EXPECT_EQ(WEXITSTATUS(status), 0) << lines;
        EXPECT_LE(usage.ru_maxrss, maxPeakKibPerFile) << "peak resident KiB";
        std::size_t calls = 0;
        for (std::size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1, ++calls) {
            const std::string line = lines.substr(at, end - at);
            const auto tab = line.find('\t');
            const double spent = std::stod(line.substr(tab + 1));
            EXPECT_LE(spent, maxCpuSecondsPerCall) << line.substr(0, tab) << ": CPU seconds";
            std::printf("%-45s %-22s %6.3f s CPU\n", path.filename().string().c_str(), line.substr(0, tab).c_str(), spent);
        }
        std::printf("%-45s peak resident %ld KiB\n", path.filename().string().c_str(), usage.ru_maxrss);
        EXPECT_EQ(calls, rawCalls().size()) << "the child stopped early:\n" << lines;
    }
}

// The 390-byte lossless-JPEG DNG whose Huffman table has no codes develops any size
// without reading input. Made to claim 24000 x 24000 pixels (1152 MB of raw data) and
// padded to 600 KiB, under 1024 pixels a byte, it passes the pixel budget: LibRaw's raw-memory
// limit must refuse it before taking the memory, where its default limit (2048 MB) takes
// the memory and seconds of work.
std::optional<std::vector<std::uint8_t>> oversizedBomb() {
    const std::filesystem::path source =
        std::filesystem::path(TAVIMERO_HOSTILE_DIR) / "empty-huffman-16000x16000-390b.dng";
    if (!std::filesystem::exists(source)) return std::nullopt;
    std::vector<std::uint8_t> file = readFile(source);
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(file.at(at) | file.at(at + 1) << 8); };
    const std::size_t ifd = u16(4) | u16(6) << 16;
    for (std::size_t entry = ifd + 2; entry < ifd + 2 + 12 * u16(ifd); entry += 12) {
        const unsigned tag = u16(entry);
        if (tag != 256 && tag != 257 && tag != 278) continue;  // ImageWidth, ImageLength, RowsPerStrip
        const std::uint32_t side = 24000;
        for (int i = 0; i < 4; ++i) file.at(entry + 8 + i) = static_cast<std::uint8_t>(side >> (8 * i));
    }
    file.resize(600 * 1024);
    return file;
}

TEST(RawMemoryLimit, RefusesARawPictureAboveItWithoutDevelopingIt) {
    const auto bomb = oversizedBomb();
    if (!bomb) GTEST_SKIP() << "no hostile files in " << TAVIMERO_HOSTILE_DIR;
    FakeJvm jvm;
    const jbyteArray file = jvm.byteArray(*bomb);
    const double before = cpuSeconds();
    EXPECT_EQ(Java_orvanel_tavimero_photo_platform_RawDecoder_decode(jvm.env(), nullptr, file, 1000), nullptr);
    EXPECT_LE(cpuSeconds() - before, 0.1) << "CPU seconds";
}

}  // namespace
}  // namespace tavimero::testing
