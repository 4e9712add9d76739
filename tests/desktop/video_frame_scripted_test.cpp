// WindowsNative.videoFrame against the scripted source reader (scripted_reader.h), for the
// frames, media types and failures that Wine's own reader never produces. Every case also
// checks that the library let go of everything the reader handed it and shut Media
// Foundation down as often as it started it.
#include <windows.h>
#include <mferror.h>

#include <gtest/gtest.h>

#include <climits>
#include <cwctype>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "media_foundation_stand_ins.h"
#include "scripted_reader.h"
#include "video_export_test.h"
#include "video_area.h"
#include "video_pattern.h"

namespace tavimero::testing {

namespace {

// --- Media Foundation's start and shutdown, through the functions that the library looked up ---

struct Startups {
    std::mutex lock;
    std::vector<std::pair<ULONG, DWORD>> starts;  // version, flags
    int shutdowns = 0;
    std::optional<HRESULT> startFails;
    decltype(&MFStartup) realStart = nullptr;
    decltype(&MFShutdown) realShutdown = nullptr;
};
Startups startups;

HRESULT WINAPI hookedStartup(ULONG version, DWORD flags) {
    {
        const std::scoped_lock hold(startups.lock);
        startups.starts.emplace_back(version, flags);
    }
    return startups.startFails ? *startups.startFails : startups.realStart(version, flags);
}

HRESULT WINAPI hookedShutdown() {
    {
        const std::scoped_lock hold(startups.lock);
        ++startups.shutdowns;
    }
    return startups.realShutdown();
}

constexpr const wchar_t* clipPath = L"C:\\Videos\\Holiday \u00e9t\u00e9.mp4";

class ScriptedVideo : public VideoExportTest {
protected:
    void SetUp() override {
        // The test makes media types and samples of its own.
        ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_LITE), S_OK);
        startups.realStart = startHook.original();
        startups.realShutdown = shutdownHook.original();
        startups.starts.clear();
        startups.shutdowns = 0;
        startups.startFails.reset();
    }
    void TearDown() override {
        VideoExportTest::TearDown();
        MFShutdown();
    }

    // The poster through a reader that follows the script; afterwards the reader's log is
    // in `log` and the URL and attributes in `request`.
    std::optional<Poster> run(const ReaderScript& script, jint sizeLimit = 0) {
        ScriptedSource source(script);
        std::optional<Poster> result;
        {
            const SourceReaderHook hook(source, readerFails);
            const std::filesystem::path path(clipPath);
            result = poster(path, sizeLimit);
            request = hook.request();
        }
        log = source.log();
        EXPECT_EQ(source.heldByTheLibrary(), std::vector<std::string>{}) << "still held by the library";
        EXPECT_EQ(log.locks, log.unlocks) << "every Lock has its Unlock";
        EXPECT_EQ(startups.shutdowns, startups.startFails ? 0 : static_cast<int>(startups.starts.size()));
        return result;
    }

    std::optional<HRESULT> readerFails;
    ReaderLog log;
    ReaderRequest request;
    const SlotOverride<decltype(&MFStartup)> startHook{mediaFoundationSlots().startup, &hookedStartup};
    const SlotOverride<decltype(&MFShutdown)> shutdownHook{mediaFoundationSlots().shutdown, &hookedShutdown};
};

ReaderScript frame(UINT32 width, UINT32 height, std::optional<INT32> stride = std::nullopt) {
    ReaderScript script;
    script.frameSize = std::pair{width, height};
    script.stride = stride;
    return script;
}

// What the poster must hold: the pattern's pixels from (left, top) on, every step-th one.
std::vector<std::uint32_t> pattern(std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t step) {
    std::vector<std::uint32_t> pixels;
    for (std::uint32_t j = 0; j < height; ++j)
        for (std::uint32_t k = 0; k < width; ++k) pixels.push_back(opaquePattern(left + k * step, top + j * step));
    return pixels;
}

// --- Frames that give a poster ---

struct FrameCase {
    const char* name;
    ReaderScript script;
    jint sizeLimit;
    // The expected poster: its size, where in the frame it starts and its step.
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t step = 1;
};

std::ostream& operator<<(std::ostream& out, const FrameCase& c) { return out << c.name; }

ReaderScript with(ReaderScript script, const std::function<void(ReaderScript&)>& change) {
    change(script);
    return script;
}
ReaderScript guarded(ReaderScript script) {
    script.buffer = BufferKind::guarded;
    return script;
}
ReaderScript aperture(ReaderScript script, std::vector<std::uint8_t> blob) {
    script.aperture = std::move(blob);
    return script;
}

class ScriptedVideoFrame : public ScriptedVideo, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(ScriptedVideoFrame, PointSamplesTheCrop) {
    const FrameCase& c = GetParam();
    const std::optional<Poster> result = run(c.script, c.sizeLimit);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->width, static_cast<jint>(c.width));
    EXPECT_EQ(result->height, static_cast<jint>(c.height));
    EXPECT_EQ(result->pixels, pattern(c.left, c.top, c.width, c.height, c.step));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ScriptedVideoFrame,
    ::testing::Values(
        FrameCase{"full_hd_at_400", frame(1920, 1080), 400, 384, 216, 0, 0, 5},
        FrameCase{"full_hd_without_limit", frame(1920, 1080), 0, 1920, 1080},
        FrameCase{"full_hd_negative_limit", frame(1920, 1080), -400, 1920, 1080},
        FrameCase{"full_hd_limit_of_its_width", frame(1920, 1080), 1920, 1920, 1080},
        FrameCase{"full_hd_highest_limit", frame(1920, 1080), INT_MAX, 1920, 1080},
        FrameCase{"decoder_rows_cut_off", aperture(frame(1920, 1088), videoArea(0, 0, 1920, 1080)), 0, 1920, 1080},
        FrameCase{"top_down_stride", frame(64, 48, 256), 0, 64, 48},
        FrameCase{"bottom_up", frame(64, 48, -256), 0, 64, 48},
        FrameCase{"padded_rows", frame(64, 48, 320), 0, 64, 48},
        FrameCase{"padded_bottom_up", frame(64, 48, -320), 16, 16, 12, 0, 0, 4},
        FrameCase{"aperture_of_15_bytes", aperture(frame(64, 48), resized(videoArea(8, 8, 8, 8), 15)), 0, 64, 48},
        FrameCase{"aperture_of_17_bytes", aperture(frame(64, 48), resized(videoArea(8, 8, 8, 8), 17)), 0, 64, 48},
        FrameCase{"aperture_without_width", aperture(frame(64, 48), videoArea(8, 8, 0, 8)), 0, 64, 48},
        FrameCase{"aperture_without_height", aperture(frame(64, 48), videoArea(8, 8, 8, -1)), 0, 64, 48},
        FrameCase{"aperture_inside", aperture(frame(64, 48, -256), videoArea(8, 6, 40, 30)), 10, 10, 7, 8, 6, 4},
        FrameCase{"negative_offsets", aperture(frame(64, 48), videoArea(-3, -9, 20, 10)), 0, 20, 10},
        FrameCase{"offset_at_the_right_edge", aperture(frame(64, 48), videoArea(64, 0, 10, 10)), 0, 0, 10, 64},
        FrameCase{"offset_at_the_bottom_edge", aperture(frame(64, 48), videoArea(0, 48, 10, 10)), 0, 10, 0, 0, 48},
        // Past the frame's edges, in a buffer with no access on either side.
        FrameCase{"offset_beyond_the_right_edge", guarded(aperture(frame(64, 48), videoArea(100, 0, 10, 10))), 0, 0,
                  10, 64},
        FrameCase{"offset_beyond_the_bottom_edge", guarded(aperture(frame(64, 48, -256), videoArea(0, 500, 10, 10))),
                  0, 10, 0, 0, 48},
        FrameCase{"area_beyond_the_edges", guarded(aperture(frame(64, 48, -256), videoArea(60, 40, 100, 100))), 0, 4,
                  8, 60, 40},
        FrameCase{"largest_offsets", guarded(aperture(frame(64, 48), videoArea(INT16_MAX, INT16_MAX, INT32_MAX, 1))),
                  0, 0, 0, 64, 48}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// A bottom-up frame comes out the right way up: its last row in memory is the top.
TEST_F(ScriptedVideo, BottomUpFrameShowsItsCornersInPlace) {
    const std::optional<Poster> result = run(frame(64, 48, -256));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->pixels.size(), 64u * 48u);
    EXPECT_EQ(result->pixels.front(), opaquePattern(0, 0)) << "top left";
    EXPECT_EQ(result->pixels[63], opaquePattern(63, 0)) << "top right";
    EXPECT_EQ(result->pixels[47 * 64], opaquePattern(0, 47)) << "bottom left";
    EXPECT_EQ(result->pixels.back(), opaquePattern(63, 47)) << "bottom right";
}

// --- Frames and failures that give null ---

struct NullCase {
    const char* name;
    ReaderScript script;
};

std::ostream& operator<<(std::ostream& out, const NullCase& c) { return out << c.name; }

class ScriptedVideoNull : public ScriptedVideo, public ::testing::WithParamInterface<NullCase> {};

TEST_P(ScriptedVideoNull, GivesNullAndReleasesAll) { EXPECT_EQ(run(GetParam().script, 0), std::nullopt); }

INSTANTIATE_TEST_SUITE_P(
    Nulls, ScriptedVideoNull,
    ::testing::Values(
        // Rows that the locked bytes do not hold, each in a buffer with no access around it.
        NullCase{"stride_under_four_bytes_a_pixel", guarded(frame(64, 48, 252))},
        NullCase{"negative_stride_under_four_bytes_a_pixel", guarded(frame(64, 48, -252))},
        NullCase{"zero_stride", with(guarded(frame(64, 48, 0)), [](ReaderScript& s) { s.bufferLength = 12288; })},
        NullCase{"lowest_stride", with(guarded(frame(64, 48, INT32_MIN)), [](ReaderScript& s) { s.bufferLength = 4096; })},
        NullCase{"buffer_one_byte_short",
                 with(guarded(frame(64, 48, -256)), [](ReaderScript& s) { s.bufferLength = 64 * 48 * 4 - 1; })},
        NullCase{"short_real_buffer", with(frame(64, 48), [](ReaderScript& s) { s.bufferLength = 64 * 47 * 4; })},
        // 65536 × 65536 × 4 bytes wraps round to 0 in 32 bits.
        NullCase{"frame_larger_than_32_bits_of_bytes",
                 with(guarded(frame(65536, 65536)), [](ReaderScript& s) { s.bufferLength = 4096; })},
        NullCase{"no_frame_size", with(frame(64, 48), [](ReaderScript& s) { s.frameSize.reset(); })},
        NullCase{"no_width", frame(0, 48)},
        NullCase{"no_height", frame(64, 0)},
        NullCase{"no_rgb32", with(frame(64, 48), [](ReaderScript& s) { s.setTypeResult = MF_E_TOPO_CODEC_NOT_FOUND; })},
        NullCase{"no_current_type", with(frame(64, 48), [](ReaderScript& s) { s.currentTypeResult = E_FAIL; })},
        NullCase{"sample_without_buffer", with(frame(64, 48), [](ReaderScript& s) { s.buffer = BufferKind::none; })},
        NullCase{"buffer_that_does_not_lock",
                 with(frame(64, 48), [](ReaderScript& s) { s.buffer = BufferKind::failingLock; })},
        NullCase{"read_fails", with(frame(64, 48), [](ReaderScript& s) { s.afterwards = {E_FAIL, 0, false}; })},
        NullCase{"end_of_stream_without_sample",
                 with(frame(64, 48),
                      [](ReaderScript& s) { s.afterwards = {S_OK, MF_SOURCE_READERF_ENDOFSTREAM, false}; })},
        NullCase{"no_sample_ever", with(frame(64, 48), [](ReaderScript& s) { s.afterwards = {S_OK, 0, false}; })},
        // A sample short of the seek's position, then a failing read.
        NullCase{"read_fails_before_the_position", with(frame(64, 48), [](ReaderScript& s) {
                     s.reads = {{S_OK, 0, true, 0, 400'000}};
                     s.afterwards = {E_FAIL, 0, false};
                 })}),
    [](const ::testing::TestParamInfo<NullCase>& info) { return std::string(info.param.name); });

TEST_F(ScriptedVideo, NoRgb32ReadsNothing) {
    EXPECT_EQ(run(with(frame(64, 48), [](ReaderScript& s) { s.setTypeResult = MF_E_INVALIDMEDIATYPE; })), std::nullopt);
    EXPECT_EQ(log.reads, 0);
    EXPECT_EQ(request.calls, 2) << "refused under basic processing, then under advanced";
}

// --- Which video processing gets the stream to RGB32 ---

ReaderScript tenBit(ReaderScript script) {
    script.stream = StreamFormat::tenBit;
    return script;
}

// The basic setting first: a stream that it converts never sees the advanced one.
TEST_F(ScriptedVideo, EightBitVideoIsConvertedUnderBasicProcessingAlone) {
    ASSERT_TRUE(run(frame(64, 48)));
    ASSERT_EQ(request.settings.size(), 1u);
    EXPECT_EQ(request.settings[0].videoProcessing, 1u);
    EXPECT_EQ(request.settings[0].advancedProcessing, std::nullopt);
}

// A 10-bit clip, which basic processing refuses: a second reader on the file, under the
// advanced setting alone, gives the poster; the first reader is let go before it is made.
TEST_F(ScriptedVideo, TenBitVideoComesThroughASecondReaderUnderAdvancedProcessing) {
    ReaderScript script = tenBit(guarded(frame(64, 48, -256)));
    script.rotation = 90;
    script.duration = 15'000'000;
    const std::optional<Poster> result = run(script);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pixels, pattern(0, 0, 64, 48, 1));
    EXPECT_EQ(result->rotation, 90);
    EXPECT_EQ(result->milliseconds, 1'500);

    ASSERT_EQ(request.settings.size(), 2u);
    EXPECT_EQ(request.settings[0].videoProcessing, 1u);
    EXPECT_EQ(request.settings[0].advancedProcessing, std::nullopt);
    EXPECT_EQ(request.settings[1].advancedProcessing, 1u);
    EXPECT_EQ(request.settings[1].videoProcessing, std::nullopt) << "never both";
    EXPECT_EQ(request.refusedSettings, 0);
    EXPECT_EQ(request.url, clipPath);
    const std::vector<std::string> order = {"GetPresentationAttribute", "GetNativeMediaType", "SetCurrentMediaType",
                                            "SetCurrentMediaType",      "SetStreamSelection", "SetStreamSelection",
                                            "SetCurrentPosition",       "ReadSample",         "GetCurrentMediaType"};
    EXPECT_EQ(log.calls, order);
    EXPECT_EQ(log.setSubtype, MFVideoFormat_RGB32);
    ASSERT_EQ(log.seeks.size(), 1u);
    EXPECT_EQ(log.seeks[0].position, 7'500'000);
}

TEST_F(ScriptedVideo, RefusedUnderBothSettingsGivesNull) {
    EXPECT_EQ(run(tenBit(with(frame(64, 48), [](ReaderScript& s) { s.setTypeResult = MF_E_TOPO_CODEC_NOT_FOUND; }))),
              std::nullopt);
    EXPECT_EQ(request.settings.size(), 2u);
    EXPECT_EQ(log.reads, 0);
}

// Without a video stream no processing helps: the file is not opened again.
TEST_F(ScriptedVideo, FileWithoutVideoStreamIsNotOpenedAgain) {
    EXPECT_EQ(run(with(frame(64, 48), [](ReaderScript& s) { s.setTypeResult = MF_E_INVALIDSTREAMNUMBER; })),
              std::nullopt);
    EXPECT_EQ(request.settings.size(), 1u);
    EXPECT_EQ(log.reads, 0);
}

// The stand-in holds the reader's attributes to their contracts, as Windows does.
TEST_F(ScriptedVideo, ScriptedReaderRefusesSettingsThatBreakTheContracts) {
    ScriptedSource source(frame(64, 48));
    const SourceReaderHook hook(source);
    const auto create = [](const std::vector<std::pair<const GUID*, UINT32>>& values) {
        ComPtr<IMFAttributes> attributes;
        EXPECT_EQ(MFCreateAttributes(&attributes, 2), S_OK);
        for (const auto& [key, value] : values) attributes->SetUINT32(*key, value);
        ComPtr<IMFSourceReader> reader;
        return mediaFoundationSlots().createSourceReaderFromURL.load()(clipPath, attributes.Get(), &reader);
    };
    EXPECT_EQ(create({{&MF_SOURCE_READER_ENABLE_VIDEO_PROCESSING, 1}, {&MF_SOURCE_READER_ENABLE_ADVANCED_VIDEO_PROCESSING, 1}}),
              E_INVALIDARG);
    EXPECT_EQ(create({{&MF_SOURCE_READER_ENABLE_ADVANCED_VIDEO_PROCESSING, 1}, {&MF_READWRITE_DISABLE_CONVERTERS, 1}}),
              E_INVALIDARG);
    EXPECT_EQ(create({{&MF_SOURCE_READER_ENABLE_VIDEO_PROCESSING, 1}, {&MF_READWRITE_DISABLE_CONVERTERS, 1}}),
              E_INVALIDARG);
    EXPECT_EQ(create({{&MF_SOURCE_READER_ENABLE_ADVANCED_VIDEO_PROCESSING, 1}}), S_OK);
    EXPECT_EQ(create({{&MF_SOURCE_READER_ENABLE_VIDEO_PROCESSING, 1}, {&MF_SOURCE_READER_ENABLE_ADVANCED_VIDEO_PROCESSING, 0}}),
              S_OK);
    EXPECT_EQ(hook.request().refusedSettings, 3);
}

// --- The error flag: no further call to the reader ---

struct ErrorCase {
    const char* name;
    std::vector<ScriptedRead> reads;
    int calls;  // ReadSample calls made
};

std::ostream& operator<<(std::ostream& out, const ErrorCase& c) { return out << c.name; }

class ScriptedVideoError : public ScriptedVideo, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ScriptedVideoError, GivesNullAndCallsTheReaderNoMore) {
    const ErrorCase& c = GetParam();
    ReaderScript script = frame(64, 48);
    script.reads = c.reads;
    script.afterwards = {S_OK, 0, true};  // a poster for a reader that read on
    EXPECT_EQ(run(script), std::nullopt);
    EXPECT_EQ(log.reads, c.calls);
    EXPECT_EQ(log.callsAfterError, 0) << log.calls.back();
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ScriptedVideoError,
    ::testing::Values(ErrorCase{"on_the_first_read", {{S_OK, MF_SOURCE_READERF_ERROR, false}}, 1},
                      ErrorCase{"with_a_sample", {{S_OK, MF_SOURCE_READERF_ERROR, true}}, 1},
                      ErrorCase{"with_the_end_of_the_stream",
                                {{S_OK, MF_SOURCE_READERF_ERROR | MF_SOURCE_READERF_ENDOFSTREAM, true}}, 1},
                      ErrorCase{"with_a_failed_read", {{MF_E_INVALIDREQUEST, MF_SOURCE_READERF_ERROR, false}}, 1},
                      // A frame short of the seek's position was kept; it is not the poster.
                      ErrorCase{"after_a_frame_short_of_the_position",
                                {{S_OK, 0, true, 0, 400'000}, {S_OK, MF_SOURCE_READERF_ERROR, false}}, 2}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST_F(ScriptedVideo, ReaderThatCannotBeMadeGivesNull) {
    readerFails = MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    EXPECT_EQ(run(frame(64, 48)), std::nullopt);
    EXPECT_EQ(request.calls, 1);
}

TEST_F(ScriptedVideo, MediaFoundationThatDoesNotStartGivesNull) {
    startups.startFails = E_OUTOFMEMORY;
    EXPECT_EQ(run(frame(64, 48)), std::nullopt);
    EXPECT_EQ(request.calls, 0);
}

HRESULT WINAPI noAttributes(IMFAttributes** attributes, UINT32) {
    *attributes = nullptr;
    return E_OUTOFMEMORY;
}
HRESULT WINAPI noMediaType(IMFMediaType** type) {
    *type = nullptr;
    return E_OUTOFMEMORY;
}

TEST_F(ScriptedVideo, MediaFoundationObjectsThatCannotBeMadeGiveNull) {
    {
        const SlotOverride<decltype(&MFCreateAttributes)> hook(mediaFoundationSlots().createAttributes, &noAttributes);
        EXPECT_EQ(run(frame(64, 48)), std::nullopt);
        EXPECT_EQ(request.calls, 0);
    }
    {
        const SlotOverride<decltype(&MFCreateMediaType)> hook(mediaFoundationSlots().createMediaType, &noMediaType);
        EXPECT_EQ(run(frame(64, 48)), std::nullopt);
        EXPECT_EQ(log.reads, 0) << "no RGB32 type was set";
    }
}

TEST_F(ScriptedVideo, JvmOutOfMemoryGivesNullAndReleasesAll) {
    jvm.failNextCreation();
    outOfMemory = true;
    EXPECT_EQ(run(frame(64, 48)), std::nullopt);
}

// --- Reading until a sample comes ---

struct ReadCase {
    const char* name;
    std::vector<ScriptedRead> reads;
    ScriptedRead afterwards;
    bool poster;
    int calls;  // ReadSample calls made
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c) { return out << c.name; }

class ScriptedVideoReads : public ScriptedVideo, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ScriptedVideoReads, StopsAtTheFirstSampleOrGivesUp) {
    const ReadCase& c = GetParam();
    ReaderScript script = frame(64, 48);
    script.reads = c.reads;
    script.afterwards = c.afterwards;
    const std::optional<Poster> result = run(script);
    EXPECT_EQ(result.has_value(), c.poster);
    EXPECT_EQ(log.reads, c.calls);
    EXPECT_TRUE(log.readArgumentsAsExpected);
    if (result) { EXPECT_EQ(result->pixels, pattern(0, 0, 64, 48, 1)); }
}

const ScriptedRead empty{S_OK, 0, false};
const ScriptedRead tick{S_OK, MF_SOURCE_READERF_STREAMTICK, false};
const ScriptedRead sample{S_OK, 0, true};

INSTANTIATE_TEST_SUITE_P(
    Reads, ScriptedVideoReads,
    ::testing::Values(ReadCase{"first_read", {}, sample, true, 1},
                      ReadCase{"after_five_empty_reads", std::vector<ScriptedRead>(5, empty), sample, true, 6},
                      ReadCase{"after_stream_ticks", std::vector<ScriptedRead>(3, tick), sample, true, 4},
                      ReadCase{"on_the_last_allowed_read", std::vector<ScriptedRead>(299, empty), sample, true, 300},
                      ReadCase{"never", {}, empty, false, 300},
                      ReadCase{"with_the_end_of_the_stream", {}, {S_OK, MF_SOURCE_READERF_ENDOFSTREAM, true}, true, 1},
                      ReadCase{"end_of_the_stream_first", {empty, {S_OK, MF_SOURCE_READERF_ENDOFSTREAM, false}}, sample,
                               false, 2},
                      ReadCase{"failure_after_empty_reads", {empty, empty, {E_UNEXPECTED, 0, false}}, sample, false, 3}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// --- Reading on from the key frame to the seek's position ---

// Samples `count` frames from `from` on, each lasting `frame` (in 100-nanosecond units),
// with or without that duration on the sample.
std::vector<ScriptedRead> frames(LONGLONG from, int count, LONGLONG frame = 400'000, bool withDuration = true) {
    std::vector<ScriptedRead> reads;
    for (int i = 0; i < count; ++i)
        reads.push_back({S_OK, 0, true, from + i * frame, withDuration ? std::optional(frame) : std::nullopt});
    return reads;
}

struct PositionCase {
    const char* name;
    std::vector<ScriptedRead> reads;
    ScriptedRead afterwards;
    int calls;
    LONGLONG posterTime;
};

std::ostream& operator<<(std::ostream& out, const PositionCase& c) { return out << c.name; }

class ScriptedVideoPosition : public ScriptedVideo, public ::testing::WithParamInterface<PositionCase> {};

// A video of 2 s is sought to 1 s; the reader starts at the key frame before it. The
// guarded buffers note the time of the sample locked.
TEST_P(ScriptedVideoPosition, ReadsOnUntilASampleReachesThePosition) {
    const PositionCase& c = GetParam();
    ReaderScript script = guarded(frame(64, 48));
    script.reads = c.reads;
    script.afterwards = c.afterwards;
    const std::optional<Poster> result = run(script);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pixels, pattern(0, 0, 64, 48, 1));
    ASSERT_EQ(log.seeks.size(), 1u);
    EXPECT_EQ(log.seeks[0].position, 10'000'000);
    EXPECT_EQ(log.reads, c.calls);
    EXPECT_EQ(log.lockedSampleTimes, std::vector<LONGLONG>{c.posterTime}) << "the poster's sample";
}

const ScriptedRead endOfStream{S_OK, MF_SOURCE_READERF_ENDOFSTREAM, false};

INSTANTIATE_TEST_SUITE_P(
    Positions, ScriptedVideoPosition,
    ::testing::Values(
        // 25 frames a second: the frame from 960 ms ends at the position, the next starts there.
        PositionCase{"from_the_start", frames(0, 40), endOfStream, 26, 10'000'000},
        PositionCase{"from_a_key_frame_at_0_6_s", frames(6'000'000, 40), endOfStream, 11, 10'000'000},
        PositionCase{"without_durations", frames(0, 40, 400'000, false), endOfStream, 26, 10'000'000},
        PositionCase{"frame_after_the_position", frames(10'200'000, 3), endOfStream, 1, 10'200'000},
        // 29.97 frames a second: the frame from 967.7 ms is on screen at 1 s.
        PositionCase{"frame_on_screen_at_the_position", frames(0, 40, 333'667), endOfStream, 30, 9'676'343},
        // Without a duration, a timestamp 1 us short of the position, rounded by its container.
        PositionCase{"rounded_timestamp", {{S_OK, 0, true, 9'666'657}, {S_OK, 0, true, 9'999'990}}, endOfStream, 2,
                     9'999'990},
        PositionCase{"past_empty_reads_and_ticks",
                     {{S_OK, 0, true, 0}, empty, {S_OK, MF_SOURCE_READERF_STREAMTICK, false}, {S_OK, 0, true, 10'000'000}},
                     endOfStream, 4, 10'000'000},
        // The stream ends first: the last frame read.
        PositionCase{"stream_ends_before", frames(0, 10), endOfStream, 11, 3'600'000},
        PositionCase{"last_sample_with_the_end", {{S_OK, 0, true, 0}, {S_OK, MF_SOURCE_READERF_ENDOFSTREAM, true, 400'000}},
                     endOfStream, 2, 400'000},
        // A stream that never gets there holds the call no longer than the read cap.
        PositionCase{"never_there", {}, {S_OK, 0, true, 0}, 300, 0}),
    [](const ::testing::TestParamInfo<PositionCase>& info) { return std::string(info.param.name); });

// --- Duration and seek ---

struct TimeCase {
    const char* name;
    std::function<void(ReaderScript&)> source;
    jint milliseconds;
    std::optional<std::int64_t> seek;  // 100-nanosecond units
};

std::ostream& operator<<(std::ostream& out, const TimeCase& c) { return out << c.name; }

class ScriptedVideoTime : public ScriptedVideo, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(ScriptedVideoTime, SeeksIntoTheFirstSecondAndReportsTheDuration) {
    const TimeCase& c = GetParam();
    const std::optional<Poster> result = run(with(frame(64, 48), c.source));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->milliseconds, c.milliseconds);
    ASSERT_EQ(log.seeks.size(), c.seek ? 1u : 0u);
    if (!c.seek) return;
    EXPECT_EQ(log.seeks[0].format, GUID_NULL);
    EXPECT_EQ(log.seeks[0].type, VT_I8);
    EXPECT_EQ(log.seeks[0].position, *c.seek);
}

const auto lasting = [](std::uint64_t units) { return [units](ReaderScript& s) { s.duration = units; }; };

INSTANTIATE_TEST_SUITE_P(
    Durations, ScriptedVideoTime,
    ::testing::Values(TimeCase{"ten_minutes", lasting(6'000'000'000), 600'000, 10'000'000},
                      TimeCase{"ninety_and_a_half_seconds", lasting(905'000'000), 90'500, 10'000'000},
                      TimeCase{"one_and_a_half_seconds", lasting(15'000'000), 1'500, 7'500'000},
                      TimeCase{"two_units", lasting(2), 0, 1},
                      TimeCase{"one_unit", lasting(1), 0, std::nullopt},
                      TimeCase{"zero", lasting(0), 0, std::nullopt},
                      TimeCase{"not_given", [](ReaderScript& s) { s.duration.reset(); }, 0, std::nullopt},
                      TimeCase{"not_to_be_had", [](ReaderScript& s) { s.durationResult = E_FAIL; }, 0, std::nullopt},
                      TimeCase{"of_another_type", [](ReaderScript& s) { s.durationType = VT_I8; }, 0, std::nullopt},
                      TimeCase{"beyond_an_int_of_milliseconds", lasting(30'000'000'000'000), INT_MAX, 10'000'000},
                      TimeCase{"seek_refused", [](ReaderScript& s) { s.seekResult = E_FAIL; }, 2'000, 10'000'000}),
    [](const ::testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

// --- Rotation ---

TEST_F(ScriptedVideo, RotationIsReportedAndThePixelsStayAsStored) {
    for (const auto& [name, change, rotation] : std::vector<std::tuple<const char*, std::function<void(ReaderScript&)>, jint>>{
             {"quarter turn", [](ReaderScript& s) { s.rotation = 90; }, 90},
             {"half turn", [](ReaderScript& s) { s.rotation = 180; }, 180},
             {"not stated", [](ReaderScript&) {}, 0},
             {"no native type", [](ReaderScript& s) {
                  s.rotation = 90;
                  s.nativeTypeResult = MF_E_INVALIDSTREAMNUMBER;
              }, 0}}) {
        const std::optional<Poster> result = run(with(frame(64, 48), change), 0);
        ASSERT_TRUE(result) << name;
        EXPECT_EQ(result->rotation, rotation) << name;
        EXPECT_EQ(result->width, 64) << name;
        EXPECT_EQ(result->pixels, pattern(0, 0, 64, 48, 1)) << name;
    }
}

// --- What the library asks of Media Foundation ---

TEST_F(ScriptedVideo, AsksForRgb32OfTheVideoStreamAloneFromTheSeek) {
    ASSERT_TRUE(run(frame(64, 48), 0));
    EXPECT_EQ(request.url, clipPath);
    ASSERT_EQ(request.settings.size(), 1u);
    EXPECT_EQ(request.settings[0].videoProcessing, 1u) << "the reader may convert to RGB itself";
    EXPECT_EQ(request.settings[0].advancedProcessing, std::nullopt);
    EXPECT_EQ(startups.starts, (std::vector<std::pair<ULONG, DWORD>>{{0x20070, MFSTARTUP_LITE}}));
    EXPECT_EQ(startups.shutdowns, 1);

    EXPECT_EQ(log.setTypeStream, static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM));
    EXPECT_EQ(log.setMajorType, MFMediaType_Video);
    EXPECT_EQ(log.setSubtype, MFVideoFormat_RGB32);
    const std::vector<std::pair<DWORD, BOOL>> selections = {
        {static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE},
        {static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM), TRUE}};
    EXPECT_EQ(log.selections, selections);
    const std::vector<std::string> order = {"GetPresentationAttribute", "GetNativeMediaType", "SetCurrentMediaType",
                                            "SetStreamSelection",       "SetStreamSelection", "SetCurrentPosition",
                                            "ReadSample",               "GetCurrentMediaType"};
    EXPECT_EQ(log.calls, order);
}

TEST_F(ScriptedVideo, RefusedStreamSelectionStillGivesThePoster) {
    const std::optional<Poster> result = run(with(frame(64, 48), [](ReaderScript& s) { s.selectionResult = E_FAIL; }));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pixels, pattern(0, 0, 64, 48, 1));
}

// --- How the library finds Media Foundation ---

std::wstring lowerCase(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// From the system directory only, so that no DLL of that name beside the application can
// stand in for it, and once for the process, however many posters follow.
TEST_F(ScriptedVideo, LoadsMediaFoundationOnceFromTheSystemDirectory) {
    ASSERT_TRUE(run(frame(64, 48)));
    ASSERT_TRUE(run(frame(64, 48)));
    std::vector<std::wstring> loaded;
    for (const LibraryLoad& load : libraryLoads()) {
        const std::wstring name = lowerCase(load.name);
        if (name != L"mfplat.dll" && name != L"mfreadwrite.dll") continue;
        loaded.push_back(name);
        EXPECT_EQ(load.flags, DWORD{LOAD_LIBRARY_SEARCH_SYSTEM32});
        EXPECT_TRUE(lowerCase(load.path).ends_with(L"\\system32\\" + name)) << std::string(load.path.begin(), load.path.end());
    }
    EXPECT_EQ(loaded, (std::vector<std::wstring>{L"mfplat.dll", L"mfreadwrite.dll"}));
    std::vector<std::string> names = lookedUpNames();
    std::erase_if(names, [](const std::string& name) { return !name.starts_with("MF"); });
    EXPECT_EQ(names, (std::vector<std::string>{"MFStartup", "MFShutdown", "MFCreateAttributes", "MFCreateMediaType",
                                               "MFCreateSourceReaderFromURL"}));
}

}  // namespace

}  // namespace tavimero::testing
