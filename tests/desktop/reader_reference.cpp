/*
 * Opens a video file with Media Foundation's source reader, asks it for RGB32, seeks, and reads
 * until a sample comes, then takes that sample's size, stride and bytes. The duration is fetched
 * before the seek because seekPosition works the position out from it. A failed open or read gives
 * none, whereas a refused RGB32 type gives a frame that carries the HRESULT.
 */
#include "reader_reference.h"

#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <propvarutil.h>
#include <wrl/client.h>

#include "video_frame_geometry.h"

namespace tavimero::testing {

using Microsoft::WRL::ComPtr;

std::optional<ReferenceFrame> referenceFrame(const std::filesystem::path& file, bool keepBytes) {
    constexpr DWORD video = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);
    if (FAILED(MFStartup(MF_VERSION, MFSTARTUP_LITE))) return std::nullopt;
    // Declared before the COM pointers, so that it is destroyed after them: the reader is released
    // before MFShutdown runs, whichever return is taken.
    struct Shutdown {
        ~Shutdown() { MFShutdown(); }
    } shutdown;

    ComPtr<IMFAttributes> attributes;
    ComPtr<IMFSourceReader> reader;
    if (FAILED(MFCreateAttributes(&attributes, 1)) ||
        FAILED(attributes->SetUINT32(MF_SOURCE_READER_ENABLE_VIDEO_PROCESSING, TRUE)) ||
        FAILED(MFCreateSourceReaderFromURL(file.c_str(), attributes.Get(), &reader)))
        return std::nullopt;

    ReferenceFrame frame;
    PROPVARIANT duration;
    PropVariantInit(&duration);
    if (SUCCEEDED(reader->GetPresentationAttribute(static_cast<DWORD>(MF_SOURCE_READER_MEDIASOURCE), MF_PD_DURATION,
                                                   &duration)) &&
        duration.vt == VT_UI8)
        frame.duration = duration.uhVal.QuadPart;
    PropVariantClear(&duration);

    ComPtr<IMFMediaType> rgb32;
    MFCreateMediaType(&rgb32);
    rgb32->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    rgb32->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
    frame.rgb32 = reader->SetCurrentMediaType(video, nullptr, rgb32.Get());
    if (FAILED(frame.rgb32)) return frame;

    // Deselecting everything has to come first; the other way round it would switch the video
    // stream off again.
    reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
    reader->SetStreamSelection(video, TRUE);
    if (const std::optional<std::int64_t> position = seekPosition(frame.duration)) {
        PROPVARIANT at;
        InitPropVariantFromInt64(*position, &at);
        reader->SetCurrentPosition(GUID_NULL, at);
    }
    ComPtr<IMFSample> sample;
    // ReadSample can succeed without a sample, as on a gap in the stream, so a null sample means
    // another try.
    for (int reads = 0; !sample && reads < maxReads; ++reads) {
        DWORD flags = 0;
        LONGLONG timestamp = 0;
        if (FAILED(reader->ReadSample(video, 0, nullptr, &flags, &timestamp, &sample))) return std::nullopt;
        if (!sample && (flags & MF_SOURCE_READERF_ENDOFSTREAM)) return std::nullopt;
    }
    if (!sample) return std::nullopt;

    ComPtr<IMFMediaType> current;
    UINT64 size = 0;
    if (FAILED(reader->GetCurrentMediaType(video, &current)) || FAILED(current->GetUINT64(MF_MT_FRAME_SIZE, &size)))
        return std::nullopt;
    // The width sits in the upper half: 0x0000078000000438 is 1920 by 1080.
    frame.width = static_cast<UINT32>(size >> 32);
    frame.height = static_cast<UINT32>(size);
    UINT32 stride = 0;
    // The attribute is unsigned but carries a signed stride: 0xFFFFE200 becomes -7680, a bottom-up
    // row of 1920 pixels.
    if (SUCCEEDED(current->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride))) frame.stride = static_cast<INT32>(stride);

    ComPtr<IMFMediaBuffer> buffer;
    BYTE* start = nullptr;
    DWORD length = 0;
    if (FAILED(sample->ConvertToContiguousBuffer(&buffer)) || FAILED(buffer->Lock(&start, nullptr, &length)))
        return std::nullopt;
    // The pointer holds only until Unlock, so the copy comes first.
    if (keepBytes) frame.bytes.assign(start, start + length);
    buffer->Unlock();
    return frame;
}

}  // namespace tavimero::testing
