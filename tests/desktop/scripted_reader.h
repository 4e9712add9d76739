// A Media Foundation source reader of the test's own, for what Wine's real reader cannot
// serve: it hands out Wine's real media types, samples and memory buffers (or a guarded
// buffer of its own) as its script says, fails any step on demand, and records what the
// library asks of it.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media_foundation_stand_ins.h"

namespace tavimero::testing {

using Microsoft::WRL::ComPtr;

struct ScriptedRead {
    HRESULT result = S_OK;
    DWORD flags = 0;
    bool sample = true;
    // The sample's time in 100-nanosecond units; without one, the position of the last seek
    // (0 before any), as if the seek had landed on a frame exactly there.
    std::optional<LONGLONG> timestamp{};
    std::optional<LONGLONG> duration{};  // IMFSample::GetSampleDuration fails without one
};

enum class BufferKind {
    memory,       // MFCreateMemoryBuffer
    guarded,      // no access on either side of the bytes, Lock and Unlock counted
    failingLock,  // Lock fails
    none,         // the sample holds no buffer, so that it cannot be made contiguous
};

// What the stream's decoder delivers, and so which of the reader's video processing
// settings gets it to RGB32: 8-bit 4:2:0 YUV, which the basic setting
// (MF_SOURCE_READER_ENABLE_VIDEO_PROCESSING) converts, or the 10-bit video of an HEVC Main 10
// clip (P010), which only the advanced one (MF_SOURCE_READER_ENABLE_ADVANCED_VIDEO_PROCESSING)
// converts. Without either the reader converts nothing.
enum class StreamFormat { eightBit, tenBit };

struct ReaderScript {
    StreamFormat stream = StreamFormat::eightBit;
    // The media source.
    HRESULT durationResult = S_OK;
    VARTYPE durationType = VT_UI8;
    std::optional<std::uint64_t> duration = 20'000'000;  // none: the source does not say
    // The first video stream's native type.
    HRESULT nativeTypeResult = S_OK;
    std::optional<UINT32> rotation;
    HRESULT setTypeResult = S_OK;  // a refusal of SetCurrentMediaType under any processing
    HRESULT selectionResult = S_OK;
    HRESULT seekResult = S_OK;
    // The current type after the conversion to RGB32.
    HRESULT currentTypeResult = S_OK;
    std::optional<std::pair<UINT32, UINT32>> frameSize = std::pair<UINT32, UINT32>{64, 48};
    std::optional<INT32> stride;                    // MF_MT_DEFAULT_STRIDE
    std::optional<std::vector<std::uint8_t>> aperture;  // MF_MT_MINIMUM_DISPLAY_APERTURE
    // The reads, in order; once they are used up every read answers as `afterwards`.
    std::vector<ScriptedRead> reads;
    ScriptedRead afterwards;
    // The frame's bytes: the pattern of video_pattern.h, laid out with the stride above
    // (packed and top-down without one), over `bufferLength` bytes when given.
    BufferKind buffer = BufferKind::memory;
    std::optional<std::size_t> bufferLength;
};

struct SeekCall {
    GUID format;
    VARTYPE type;
    std::int64_t position;
};

// What the library did, in the order that matters.
struct ReaderLog {
    std::vector<std::string> calls;  // "SetCurrentMediaType", "SetStreamSelection", ...
    std::vector<std::pair<DWORD, BOOL>> selections;
    std::vector<SeekCall> seeks;
    DWORD setTypeStream = 0;
    GUID setMajorType{};
    GUID setSubtype{};
    int reads = 0;
    bool readArgumentsAsExpected = true;  // first video stream, no flags, no index output
    // Calls made after a read that carried MF_SOURCE_READERF_ERROR, after which the reader
    // takes none; each is refused.
    int callsAfterError = 0;
    int locks = 0;
    int unlocks = 0;
    std::vector<LONGLONG> lockedSampleTimes;  // of the guarded buffers locked, in order
};

class ScriptedReader;

// The reader as the library sees it. It keeps a reference to every object that it hands
// out, so that the test can see whether the library let go of them.
class ScriptedSource {
public:
    explicit ScriptedSource(ReaderScript script);
    ~ScriptedSource();
    ScriptedSource(const ScriptedSource&) = delete;
    ScriptedSource& operator=(const ScriptedSource&) = delete;

    // A new reader on the source, as each MFCreateSourceReaderFromURL makes one.
    IMFSourceReader* newReader(bool basicProcessing, bool advancedProcessing);
    int readersMade() const { return static_cast<int>(readers_.size()); }
    const ReaderScript& script() const { return script_; }
    const ReaderLog& log() const { return log_; }
    ReaderLog& log() { return log_; }

    // The objects handed out (the reader among them) that the library still holds.
    std::vector<std::string> heldByTheLibrary() const;

    // For the reader: new objects as the script describes them.
    HRESULT nativeType(IMFMediaType** type);
    HRESULT currentType(IMFMediaType** type);
    HRESULT sample(LONGLONG time, std::optional<LONGLONG> duration, IMFSample** sample);

private:
    struct HandedOut {
        std::string name;
        ComPtr<IUnknown> object;
        ULONG owners;  // references that stay once the library let go: ours, a sample's
    };
    void handOut(std::string name, IUnknown* object, ULONG owners);

    ReaderScript script_;
    ReaderLog log_;
    std::vector<ComPtr<ScriptedReader>> readers_;
    std::vector<HandedOut> handedOut_;
};

// The attributes of one MFCreateSourceReaderFromURL, as far as they bear on conversion.
struct ReaderSettings {
    std::optional<UINT32> videoProcessing;     // MF_SOURCE_READER_ENABLE_VIDEO_PROCESSING
    std::optional<UINT32> advancedProcessing;  // MF_SOURCE_READER_ENABLE_ADVANCED_VIDEO_PROCESSING
    std::optional<UINT32> disableConverters;   // MF_READWRITE_DISABLE_CONVERTERS
    bool d3dManager = false;                   // MF_SOURCE_READER_D3D_MANAGER
};

struct ReaderRequest {
    std::wstring url;  // of the last call
    std::vector<ReaderSettings> settings;  // of each call, in order
    int calls = 0;
    int refusedSettings = 0;  // calls refused for settings that break the attributes' contracts
};

// Puts the source in the place of MFCreateSourceReaderFromURL while it lives, and records
// the URL and the attributes that the library passes; with `failure`, the creation fails
// instead. One at a time. It holds the attributes to their contracts and refuses
// (E_INVALIDARG) converters disabled under either processing setting and a Direct3D manager
// under basic processing, as their pages say, and both processing settings at once: they
// choose between two video processors, and the advanced one is only ever asked for alone.
class SourceReaderHook {
public:
    explicit SourceReaderHook(ScriptedSource& source, std::optional<HRESULT> failure = std::nullopt);
    ~SourceReaderHook();
    SourceReaderHook(const SourceReaderHook&) = delete;
    SourceReaderHook& operator=(const SourceReaderHook&) = delete;

    const ReaderRequest& request() const;

private:
    std::unique_ptr<SlotOverride<decltype(&MFCreateSourceReaderFromURL)>> hook_;
};

}  // namespace tavimero::testing
