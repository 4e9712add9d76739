// WindowsNative.videoFrame against Wine's real source reader, on videos that ffmpeg wrote at
// build time (make_videos.sh). Of them, Wine 8 converts only the uncompressed 32-bit one to
// RGB32; for the others SetCurrentMediaType refuses RGB32, which the codec table shows.
#include <windows.h>
#include <mferror.h>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "allocation_sweep.h"
#include "com_apartment_probe.h"
#include "fresh_process.h"
#include "media_foundation_stand_ins.h"
#include "reader_reference.h"
#include "temp_folder.h"
#include "video_export_test.h"
#include "wic_test_name.h"
#include "start_gate.h"

namespace tavimero::testing {

namespace {

std::filesystem::path video(const std::string& name) {
    const char* folder = std::getenv("TAVIMERO_VIDEOS");
    if (folder == nullptr) throw std::runtime_error("TAVIMERO_VIDEOS names no folder of test videos");
    return std::filesystem::path(folder) / name;
}

constexpr std::uint32_t patternWidth = 200;
constexpr std::uint32_t patternHeight = 150;

// What the poster must hold: every step-th pixel of the reader's own frame, its rows laid
// out as its media type says (packed and top-down when it says nothing), made opaque.
std::vector<std::uint32_t> sampled(const ReferenceFrame& frame, std::uint32_t step) {
    const std::int64_t stride = frame.stride.value_or(static_cast<INT32>(frame.width * 4));
    const std::size_t rowDistance = static_cast<std::size_t>(std::llabs(stride));
    std::vector<std::uint32_t> pixels;
    for (std::uint32_t y = 0; y + step <= frame.height; y += step) {
        const std::size_t row = (stride < 0 ? frame.height - 1 - y : y) * rowDistance;
        for (std::uint32_t x = 0; x + step <= frame.width; x += step) {
            std::uint32_t word;
            std::memcpy(&word, frame.bytes.data() + row + x * 4, 4);
            pixels.push_back(word | 0xFF000000u);
        }
    }
    return pixels;
}

// --- Sizes, seek and duration ---

struct RealCase {
    const char* name;
    const char* file;
    jint sizeLimit;
    std::uint32_t step;
    jint milliseconds;
    std::uint32_t frameIndex;  // which frame the seek lands on
};

std::ostream& operator<<(std::ostream& out, const RealCase& c) { return out << c.name; }

class VideoFrameReal : public VideoExportTest, public ::testing::WithParamInterface<RealCase> {};

TEST_P(VideoFrameReal, PosterIsTheReadersFrameThinned) {
    const RealCase& c = GetParam();
    const std::optional<ReferenceFrame> frame = referenceFrame(video(c.file));
    ASSERT_TRUE(frame && SUCCEEDED(frame->rgb32)) << "Wine serves this one as RGB32";
    ASSERT_EQ(frame->width, patternWidth);
    ASSERT_EQ(frame->height, patternHeight);

    const std::optional<Poster> result = poster(video(c.file), c.sizeLimit);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->width, static_cast<jint>(patternWidth / c.step));
    EXPECT_EQ(result->height, static_cast<jint>(patternHeight / c.step));
    EXPECT_EQ(result->milliseconds, c.milliseconds);
    EXPECT_EQ(result->rotation, 0);
    EXPECT_EQ(result->pixels, sampled(*frame, c.step));

    // Red tells the column and blue the frame, whichever way up the reader hands the rows
    // over (Wine 8 gives this frame bottom-up and its media type no stride that says so).
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < result->pixels.size(); ++i) {
        const std::uint32_t column = static_cast<std::uint32_t>(i % static_cast<std::size_t>(result->width)) * c.step;
        wrong += (result->pixels[i] >> 16 & 0xFF) != column || (result->pixels[i] & 0xFF) != c.frameIndex * 8;
    }
    EXPECT_EQ(wrong, 0u) << "pixels from another column or frame";
}

INSTANTIATE_TEST_SUITE_P(
    Pattern, VideoFrameReal,
    ::testing::Values(RealCase{"full_size", "pattern-3s-bgra.avi", 0, 1, 3000, 10},
                      RealCase{"negative_limit", "pattern-3s-bgra.avi", -5, 1, 3000, 10},
                      RealCase{"lowest_limit", "pattern-3s-bgra.avi", INT_MIN, 1, 3000, 10},
                      RealCase{"limit_of_the_width", "pattern-3s-bgra.avi", 200, 1, 3000, 10},
                      RealCase{"limit_one_below", "pattern-3s-bgra.avi", 199, 2, 3000, 10},
                      RealCase{"limit_64", "pattern-3s-bgra.avi", 64, 4, 3000, 10},
                      // Half of 1.5 s: the frame shown from 0.7 s to 0.8 s.
                      RealCase{"shorter_than_two_seconds", "pattern-1500ms-bgra.avi", 0, 1, 1500, 7}),
    [](const ::testing::TestParamInfo<RealCase>& info) { return std::string(info.param.name); });

// --- What Wine's reader serves ---

class VideoFrameCodec : public VideoExportTest, public ::testing::WithParamInterface<const char*> {};

// Null exactly where the reader refuses RGB32; the reader's own frame otherwise.
TEST_P(VideoFrameCodec, NullWhereTheReaderRefusesRgb32) {
    const std::optional<ReferenceFrame> frame = referenceFrame(video(GetParam()));
    ASSERT_TRUE(frame) << "Wine cannot open " << GetParam();
    std::cout << GetParam() << ": SetCurrentMediaType(RGB32) answered 0x" << std::hex << frame->rgb32 << std::dec
              << std::endl;
    const std::optional<Poster> result = poster(video(GetParam()), 0);
    ASSERT_EQ(result.has_value(), SUCCEEDED(frame->rgb32));
    if (result) { EXPECT_EQ(result->pixels, sampled(*frame, 1)); }
}

INSTANTIATE_TEST_SUITE_P(Videos, VideoFrameCodec,
                         ::testing::Values("pattern-3s-bgra.avi", "pattern-h264.mp4", "pattern-mpeg4.mp4",
                                           "pattern-mjpeg.avi", "pattern-wmv2.wmv", "pattern-yuv420p.avi",
                                           "pattern-bgr24.avi"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return testName(info.param); });

// --- Files with no picture ---

using VideoFrameNoVideo = VideoExportTest;

TEST_F(VideoFrameNoVideo, GivesNull) {
    const TempFolder folder;
    const std::filesystem::path text = folder / L"notes.txt";
    std::ofstream(text) << "Not a video, only a few words of text.\n";
    const std::filesystem::path missing = folder / L"missing.mp4";
    const std::filesystem::path sound = video("tone.wav");
    const std::filesystem::path empty;
    for (const auto& [name, file] : std::vector<std::pair<const char*, const std::filesystem::path*>>{
             {"missing file", &missing}, {"sound only", &sound}, {"text file", &text}, {"empty path", &empty},
             {"null path", nullptr}})
        EXPECT_EQ(poster(file, 0), std::nullopt) << name;
}

// --- The calling thread's apartment ---

class VideoFrameApartment : public VideoExportTest, public ::testing::WithParamInterface<std::tuple<Apartment, bool>> {};

// With a video that gives a poster, and with one that fails after the reader is open.
TEST_P(VideoFrameApartment, ThreadKeepsItsApartment) {
    const auto& [before, playable] = GetParam();
    const std::filesystem::path file = video(playable ? "pattern-3s-bgra.avi" : "pattern-h264.mp4");
    const ComCallRecorder comCalls;
    onThreadIn(before, [&] { EXPECT_EQ(poster(file, 64).has_value(), playable); });
    expectOwnJoinAndLeave(comCalls, before, COINIT_MULTITHREADED);
}

INSTANTIATE_TEST_SUITE_P(Before, VideoFrameApartment,
                         ::testing::Combine(::testing::Values(Apartment::none, Apartment::multithreaded,
                                                              Apartment::singleThreaded),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Apartment, bool>>& info) {
                             return apartmentName(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_poster" : "_refused");
                         });

// --- Media Foundation, loaded by the first poster of the process ---

using VideoFrameFirstCalls = VideoExportTest;

HRESULT WINAPI unsupportedSource(LPCWSTR, IMFAttributes*, IMFSourceReader** reader) {
    *reader = nullptr;
    return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
}

// Threads that all make the process's first call at once load Media Foundation once, and
// each goes on with it as far as the source. (Wine 8's source resolver hangs when several
// threads open files at the same moment, so no file is opened.)
TEST_F(VideoFrameFirstCalls, RacingThreadsLoadMediaFoundationOnce) {
    inFreshProcess([] {
        using VideoFrame = jintArray JNICALL(JNIEnv*, jclass, jstring, jint);
        auto* const videoFrame =
            tavimeroRaw().exportOf<VideoFrame>("Java_orvanel_tavimero_photo_platform_WindowsNative_videoFrame");
        const SlotOverride<decltype(&MFCreateSourceReaderFromURL)> noSource(
            mediaFoundationSlots().createSourceReaderFromURL, &unsupportedSource);
        std::atomic<int> sourcesAsked{0};
        static std::atomic<int>* asked = &sourcesAsked;
        const SlotOverride<decltype(&MFStartup)> countedStart(
            mediaFoundationSlots().startup, [](ULONG version, DWORD flags) -> HRESULT {
                ++*asked;
                return MFStartup(version, flags);
            });
        slowLibraryLoads(50);
        constexpr int threads = 8;
        ::tavimero::testing::StartGate start(threads);
        {
            std::vector<std::jthread> callers;
            for (int i = 0; i < threads; ++i)
                callers.emplace_back([&] {
                    FakeJvm jvm;
                    const jstring path = jvm.string(u"C:\\clip.mp4");
                    start.arriveAndWait();
                    EXPECT_EQ(videoFrame(jvm.env(), nullptr, path, 16), nullptr);
                    EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
                });
        }
        slowLibraryLoads(0);
        EXPECT_EQ(sourcesAsked, threads) << "every call started Media Foundation";
        int platformLoads = 0;
        for (const LibraryLoad& load : libraryLoads()) platformLoads += _wcsicmp(load.name.c_str(), L"mfplat.dll") == 0;
        EXPECT_EQ(platformLoads, 1);
    });
}

// --- Memory ---

using VideoFrameMemory = VideoExportTest;

// The library's own allocations are the path copy and the pixel buffer: whichever of them
// fails, the call answers null and keeps nothing.
TEST_F(VideoFrameMemory, EachFailedAllocationGivesNullAndLeaksNothing) {
    const std::filesystem::path file = video("pattern-3s-bgra.avi");
    failEachAllocationForNull(jvm, [&] { return call(&file, 64) != nullptr; }, 2);
}

}  // namespace

}  // namespace tavimero::testing
