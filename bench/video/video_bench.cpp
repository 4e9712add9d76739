// WindowsNative.videoFrame at limit 400 against the source reader's own first-frame read to
// RGB32 (the same reader, conversion, seek and read, with the buffer locked and unlocked but
// nothing sampled), under Wine's real reader, on a 1920 x 1080 video:
//   video_bench.exe VIDEO [rounds]
// The two run in alternating rounds in this one process; it prints the medians of the wall
// time and of the process's CPU time (all threads, the decoder's among them) as a Markdown
// table, and the ratio of the medians.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_jvm.h"
#include "library.h"
#include "reader_reference.h"
#include "video_frame_geometry.h"

namespace tavimero::bench {

namespace {

using testing::FakeJvm;
using VideoFrame = jintArray JNICALL(JNIEnv*, jclass, jstring, jint);

constexpr jint sizeLimit = 400;

void poster(const std::filesystem::path& file) {
    static VideoFrame* const videoFrame =
        testing::tavimeroRaw().exportOf<VideoFrame>("Java_orvanel_tavimero_photo_platform_WindowsNative_videoFrame");
    FakeJvm jvm;
    const std::wstring& name = file.native();
    const jintArray result =
        videoFrame(jvm.env(), nullptr, jvm.string(std::u16string(name.begin(), name.end())), sizeLimit);
    const auto entries = jvm.ints(result);
    if (!entries || (*entries)[0] != 384 || (*entries)[1] != 216) throw std::runtime_error("videoFrame failed");
}

void readerOwnRead(const std::filesystem::path& file) {
    const auto frame = testing::referenceFrame(file, false);
    if (!frame || FAILED(frame->rgb32) || frame->width != 1920) throw std::runtime_error("the reader gave no frame");
}

double processCpuMilliseconds() {
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    const auto units = [](const FILETIME& time) {
        return static_cast<double>(static_cast<ULONGLONG>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
    };
    return (units(kernel) + units(user)) / 10'000.0;
}

struct Round {
    double wall;
    double cpu;
};

Round measured(const std::function<void()>& run) {
    const double cpuBefore = processCpuMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    run();
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return {wall, processCpuMilliseconds() - cpuBefore};
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The library's own share of a poster, alone: the point sampling out of the locked frame.
double samplingMicroseconds(const std::filesystem::path& file, int rounds) {
    const auto frame = testing::referenceFrame(file, true);
    if (!frame || frame->bytes.size() < std::size_t{1920} * 1080 * 4) throw std::runtime_error("the reader gave no frame");
    const CropRect crop = cropRect(frame->width, frame->height, {});
    const std::optional<FrameLayout> layout = frameLayout(frame->width, frame->height, frame->stride, frame->bytes.size());
    const SampleGrid grid = sampleGrid(crop, sizeLimit);
    std::vector<jint> pixels(static_cast<std::size_t>(grid.width) * grid.height);
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        samplePixels(frame->bytes, *layout, crop, grid, pixels);
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    return median(times);
}

int run(const std::filesystem::path& file, int rounds) {
    // One of each first, not counted: Media Foundation's and GStreamer's first loads.
    poster(file);
    readerOwnRead(file);
    std::vector<double> posterWall, posterCpu, readWall, readCpu;
    for (int i = 0; i < rounds; ++i) {
        const Round a = measured([&] { poster(file); });
        const Round b = measured([&] { readerOwnRead(file); });
        posterWall.push_back(a.wall);
        posterCpu.push_back(a.cpu);
        readWall.push_back(b.wall);
        readCpu.push_back(b.cpu);
    }
    std::printf("%d alternating rounds; medians in ms; videoFrame at limit %d gives 384 x 216\n\n", rounds, static_cast<int>(sizeLimit));
    std::printf("| 1920x1080 BGRA AVI | videoFrame | reader's own read | ratio |\n");
    std::printf("|---|---:|---:|---:|\n");
    std::printf("| wall time | %.1f | %.1f | %.3f |\n", median(posterWall), median(readWall),
                median(posterWall) / median(readWall));
    std::printf("| process CPU time | %.1f | %.1f | %.3f |\n", median(posterCpu), median(readCpu),
                median(posterCpu) / median(readCpu));
    std::printf("\nThe point sampling alone, out of the locked frame: %.1f us (median of %d)\n",
                samplingMicroseconds(file, rounds), rounds);
    return 0;
}

}  // namespace

}  // namespace tavimero::bench

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: video_bench VIDEO [rounds]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    try {
        return tavimero::bench::run(argv[1], rounds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "video_bench: %s\n", error.what());
        return 1;
    }
}
