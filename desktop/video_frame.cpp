// WindowsNative.videoFrame: a poster frame of a video file from early in the file, through
// the Media Foundation source reader and its own conversion to RGB32 (basic video
// processing first, advanced processing for what that refuses), cropped to the picture
// area and thinned to the size limit by point sampling out of the locked buffer.
#include <jni.h>
#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <wrl/client.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "com_apartment_join.h"
#include "com_memory.h"
#include "guarded.h"
#include "jni_input.h"
#include "media_foundation.h"
#include "media_foundation_api.h"
#include "pixel_array_output.h"
#include "video_frame_geometry.h"

namespace tavimero {

namespace {

using Microsoft::WRL::ComPtr;

constexpr DWORD videoStream = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);

// How the reader may turn the decoded video into RGB32. The basic setting converts 8-bit
// YUV in software and is tried first; the advanced one (Windows 8 and later) inserts a
// video processor that converts much more, the 10-bit and 4:2:2 video of current cameras
// among it. They are set alone, never both, and converters stay enabled for either.
enum class VideoProcessing { basic, advanced };

bool openReader(const MediaFoundationApi& api, const std::wstring& url, VideoProcessing processing,
                ComPtr<IMFAttributes>& attributes, ComPtr<IMFSourceReader>& reader) {
    if (FAILED(api.createAttributes(attributes.GetAddressOf(), 1))) return false;
    attributes->SetUINT32(processing == VideoProcessing::basic ? MF_SOURCE_READER_ENABLE_VIDEO_PROCESSING
                                                                : MF_SOURCE_READER_ENABLE_ADVANCED_VIDEO_PROCESSING,
                          TRUE);
    return SUCCEEDED(api.createSourceReaderFromURL(url.c_str(), attributes.Get(), reader.GetAddressOf()));
}

// In 100-nanosecond units; 0 when the source does not say.
std::uint64_t sourceDuration(IMFSourceReader& reader) {
    PropVariant value;
    if (FAILED(reader.GetPresentationAttribute(static_cast<DWORD>(MF_SOURCE_READER_MEDIASOURCE), MF_PD_DURATION,
                                               &value)) ||
        value->vt != VT_UI8)
        return 0;
    return value->uhVal.QuadPart;
}

// As the stream states it; the pixels are not turned.
std::uint32_t videoRotation(IMFSourceReader& reader, ComPtr<IMFMediaType>& nativeType) {
    UINT32 rotation = 0;
    if (FAILED(reader.GetNativeMediaType(videoStream, 0, nativeType.GetAddressOf())) ||
        FAILED(nativeType->GetUINT32(MF_MT_VIDEO_ROTATION, &rotation)))
        return 0;
    return rotation;
}

// What the reader answers to RGB32 for the first video stream (MF_E_INVALIDSTREAMNUMBER
// for a file without one); nothing when the type could not be made.
std::optional<HRESULT> rgb32Answer(const MediaFoundationApi& api, IMFSourceReader& reader,
                                   ComPtr<IMFMediaType>& outputType) {
    outputType.Reset();
    if (FAILED(api.createMediaType(outputType.GetAddressOf())) ||
        FAILED(outputType->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video)) ||
        FAILED(outputType->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32)))
        return std::nullopt;
    return reader.SetCurrentMediaType(videoStream, nullptr, outputType.Get());
}

// A reader whose first video stream gives RGB32: this one, under basic processing, when it
// converts the stream; else a second reader on the file under advanced processing. A file
// without a video stream, or a type that could not be made, is not tried again.
bool rgb32Reader(const MediaFoundationApi& api, const std::wstring& url, ComPtr<IMFAttributes>& attributes,
                 ComPtr<IMFSourceReader>& reader, ComPtr<IMFMediaType>& outputType) {
    const std::optional<HRESULT> basic = rgb32Answer(api, *reader.Get(), outputType);
    if (!basic || *basic == MF_E_INVALIDSTREAMNUMBER) return false;
    if (SUCCEEDED(*basic)) return true;
    outputType.Reset();
    reader.Reset();
    attributes.Reset();
    if (!openReader(api, url, VideoProcessing::advanced, attributes, reader)) return false;
    const std::optional<HRESULT> advanced = rgb32Answer(api, *reader.Get(), outputType);
    return advanced && SUCCEEDED(*advanced);
}

// Only the video stream is decoded. A failed seek leaves the frame at the start. The
// position sought, 0 without a seek.
std::int64_t startAt(IMFSourceReader& reader, std::uint64_t duration) {
    reader.SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
    reader.SetStreamSelection(videoStream, TRUE);
    const std::optional<std::int64_t> position = seekPosition(duration);
    if (!position) return 0;
    PropVariant value;
    PROPVARIANT* at = &value;
    at->vt = VT_I8;
    at->hVal.QuadPart = *position;
    reader.SetCurrentPosition(GUID_NULL, *value);
    return *position;
}

// The first sample that reaches the position (reachesPosition). The reader starts at the
// key frame before it, so the samples on the way are read and dropped; when the stream ends, or the reads
// run out, before one reaches it, the last sample read is the poster. One that comes with
// the end of the stream counts too. A failed read, or one with the error flag, gives none.
bool sampleAt(IMFSourceReader& reader, std::int64_t position, ComPtr<IMFSample>& sample) {
    for (int reads = 0; reads < maxReads; ++reads) {
        DWORD flags = 0;
        LONGLONG timestamp = 0;
        ComPtr<IMFSample> read;
        const HRESULT result = reader.ReadSample(videoStream, 0, nullptr, &flags, &timestamp, read.GetAddressOf());
        // After the error flag the reader takes no further call, not even for its media type.
        if (FAILED(result) || (flags & MF_SOURCE_READERF_ERROR)) {
            sample.Reset();
            return false;
        }
        if (read) {
            LONGLONG duration = 0;
            if (FAILED(read->GetSampleDuration(&duration))) duration = 0;
            sample = std::move(read);
            if (reachesPosition(timestamp, duration, position)) return true;
        }
        if (flags & MF_SOURCE_READERF_ENDOFSTREAM) break;
    }
    return sample != nullptr;
}

struct FrameType {
    std::uint32_t width;
    std::uint32_t height;
    CropRect crop;
    std::optional<std::int32_t> stride;
};

std::optional<FrameType> frameType(IMFMediaType& type) {
    UINT64 size = 0;
    if (FAILED(type.GetUINT64(MF_MT_FRAME_SIZE, &size))) return std::nullopt;
    FrameType frame{static_cast<std::uint32_t>(size >> 32), static_cast<std::uint32_t>(size), {}, {}};
    if (frame.width == 0 || frame.height == 0) return std::nullopt;

    UINT8 area[videoAreaBytes];
    UINT32 areaBytes = 0;
    const bool hasArea = SUCCEEDED(type.GetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, area, sizeof area, &areaBytes));
    frame.crop = cropRect(frame.width, frame.height,
                          hasArea ? std::span<const std::uint8_t>(area, areaBytes) : std::span<const std::uint8_t>());

    UINT32 stride = 0;
    if (SUCCEEDED(type.GetUINT32(MF_MT_DEFAULT_STRIDE, &stride))) frame.stride = static_cast<std::int32_t>(stride);
    return frame;
}

jintArray videoFrame(JNIEnv* env, jstring path, jint sizeLimit) {
    // A Windows without Media Foundation has no poster frames, and nothing else to do here.
    const MediaFoundationApi* api = mediaFoundationApi();
    if (api == nullptr) return nullptr;
    const ComApartmentJoin apartment(COINIT_MULTITHREADED);
    const MediaFoundationSession mediaFoundation(*api);
    if (!mediaFoundation.started()) return nullptr;
    // Declared so that they go in the reverse order: the contiguous buffer, the current
    // type, the sample, the output type, the native type, the reader, the attributes; then
    // Media Foundation and the apartment.
    ComPtr<IMFAttributes> attributes;
    ComPtr<IMFSourceReader> reader;
    ComPtr<IMFMediaType> nativeType;
    ComPtr<IMFMediaType> outputType;
    ComPtr<IMFSample> sample;
    ComPtr<IMFMediaType> currentType;
    ComPtr<IMFMediaBuffer> buffer;
    std::uint64_t duration = 0;
    std::uint32_t rotation = 0;

    {
        // Kept only while a reader may still have to be made on it.
        const std::optional<std::wstring> url = copyString(env, path);
        if (!url) return nullptr;
        if (!openReader(*api, *url, VideoProcessing::basic, attributes, reader)) return nullptr;
        duration = sourceDuration(*reader.Get());
        rotation = videoRotation(*reader.Get(), nativeType);
        if (!rgb32Reader(*api, *url, attributes, reader, outputType)) return nullptr;
    }
    const std::int64_t position = startAt(*reader.Get(), duration);
    if (!sampleAt(*reader.Get(), position, sample)) return nullptr;

    if (FAILED(reader->GetCurrentMediaType(videoStream, currentType.GetAddressOf()))) return nullptr;
    const std::optional<FrameType> frame = frameType(*currentType.Get());
    if (!frame) return nullptr;

    if (FAILED(sample->ConvertToContiguousBuffer(buffer.GetAddressOf()))) return nullptr;
    LockedBuffer locked;
    if (!locked.lock(*buffer.Get())) return nullptr;
    const std::optional<FrameLayout> layout = frameLayout(frame->width, frame->height, frame->stride, locked.bytes().size());
    if (!layout) return nullptr;

    const SampleGrid grid = sampleGrid(frame->crop, sizeLimit);
    // Never larger than the locked frame. When it cannot be had, the bad_alloc ends the
    // call with null through guarded().
    std::vector<jint> pixels(static_cast<std::size_t>(grid.width) * grid.height);
    samplePixels(locked.bytes(), *layout, frame->crop, grid, pixels);
    locked.unlock();

    // Both sides are at most the frame's, which the locked length keeps far below 2^31.
    const PixelArrayHeader header{static_cast<jint>(grid.width), static_cast<jint>(grid.height),
                                  durationMilliseconds(duration), static_cast<jint>(rotation)};
    return pixelArrayOf(env, header, pixels);
}

}  // namespace

}  // namespace tavimero

extern "C" JNIEXPORT jintArray JNICALL Java_orvanel_tavimero_photo_platform_WindowsNative_videoFrame(JNIEnv* env, jclass,
                                                                                                     jstring path,
                                                                                                     jint sizeLimit) {
    return tavimero::guarded<jintArray>(nullptr, [&] { return tavimero::videoFrame(env, path, sizeLimit); });
}
