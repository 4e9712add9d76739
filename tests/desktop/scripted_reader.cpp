#include "scripted_reader.h"

#include <mferror.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "com_object.h"
#include "guarded_bytes.h"
#include "library.h"
#include "video_pattern.h"

namespace tavimero::testing {

namespace {

void check(HRESULT result, const char* what) {
    if (FAILED(result)) throw std::runtime_error(std::string(what) + " failed");
}

// Takes over the one reference that `new` gave; MinGW's ComPtr::Attach would add another.
template <typename T>
ComPtr<T> adopted(T* object) {
    ComPtr<T> owner;
    *owner.GetAddressOf() = object;
    return owner;
}

// No exception of the test's may pass through the library: it would end there as a quiet null.
template <typename Make>
HRESULT handingOut(Make&& make) {
    try {
        return make();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "the scripted reader could not make its object: " << error.what();
        return E_UNEXPECTED;
    }
}

// A media buffer over guarded bytes, which counts the locks.
class GuardedBuffer : public ComObject<IMFMediaBuffer> {
public:
    GuardedBuffer(std::size_t length, bool lockFails, LONGLONG sampleTime, ReaderLog& log)
        : bytes_(length, Flush::end), lockFails_(lockFails), sampleTime_(sampleTime), log_(log) {}

    std::span<std::uint8_t> bytes() { return bytes_.bytes(); }

    HRESULT STDMETHODCALLTYPE Lock(BYTE** start, DWORD* maxLength, DWORD* currentLength) override {
        if (lockFails_) return E_FAIL;
        ++log_.locks;
        log_.lockedSampleTimes.push_back(sampleTime_);
        *start = bytes().data();
        if (maxLength != nullptr) *maxLength = static_cast<DWORD>(bytes().size());
        if (currentLength != nullptr) *currentLength = static_cast<DWORD>(bytes().size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unlock() override {
        ++log_.unlocks;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentLength(DWORD* length) override {
        *length = static_cast<DWORD>(bytes().size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCurrentLength(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* length) override { return GetCurrentLength(length); }

private:
    GuardedBytes bytes_;
    bool lockFails_;
    LONGLONG sampleTime_;
    ReaderLog& log_;
};

}  // namespace

class ScriptedReader : public ComObject<IMFSourceReader> {
public:
    ScriptedReader(ScriptedSource& source, bool basicProcessing, bool advancedProcessing)
        : source_(source), basicProcessing_(basicProcessing), advancedProcessing_(advancedProcessing) {}

    HRESULT STDMETHODCALLTYPE GetStreamSelection(DWORD, WINBOOL*) override { return unexpected("GetStreamSelection"); }
    HRESULT STDMETHODCALLTYPE SetStreamSelection(DWORD index, WINBOOL selected) override {
        if (refusedAfterError("SetStreamSelection")) return E_UNEXPECTED;
        log().calls.push_back("SetStreamSelection");
        log().selections.emplace_back(index, selected);
        return source_.script().selectionResult;
    }
    HRESULT STDMETHODCALLTYPE GetNativeMediaType(DWORD index, DWORD typeIndex, IMFMediaType** type) override {
        if (refusedAfterError("GetNativeMediaType")) return E_UNEXPECTED;
        log().calls.push_back("GetNativeMediaType");
        *type = nullptr;
        if (index != videoStream || typeIndex != 0) return MF_E_INVALIDSTREAMNUMBER;
        if (FAILED(source_.script().nativeTypeResult)) return source_.script().nativeTypeResult;
        return handingOut([&] { return source_.nativeType(type); });
    }
    HRESULT STDMETHODCALLTYPE GetCurrentMediaType(DWORD index, IMFMediaType** type) override {
        if (refusedAfterError("GetCurrentMediaType")) return E_UNEXPECTED;
        log().calls.push_back("GetCurrentMediaType");
        *type = nullptr;
        if (index != videoStream) return MF_E_INVALIDSTREAMNUMBER;
        if (FAILED(source_.script().currentTypeResult)) return source_.script().currentTypeResult;
        return handingOut([&] { return source_.currentType(type); });
    }
    HRESULT STDMETHODCALLTYPE SetCurrentMediaType(DWORD index, DWORD* reserved, IMFMediaType* type) override {
        if (refusedAfterError("SetCurrentMediaType")) return E_UNEXPECTED;
        log().calls.push_back("SetCurrentMediaType");
        log().setTypeStream = index;
        if (reserved != nullptr || type == nullptr) return E_INVALIDARG;
        type->GetGUID(MF_MT_MAJOR_TYPE, &log().setMajorType);
        type->GetGUID(MF_MT_SUBTYPE, &log().setSubtype);
        if (FAILED(source_.script().setTypeResult)) return source_.script().setTypeResult;
        const bool converts = advancedProcessing_ || (basicProcessing_ && source_.script().stream == StreamFormat::eightBit);
        return log().setSubtype == MFVideoFormat_RGB32 && !converts ? MF_E_INVALIDMEDIATYPE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(REFGUID format, REFPROPVARIANT position) override {
        if (refusedAfterError("SetCurrentPosition")) return E_UNEXPECTED;
        log().calls.push_back("SetCurrentPosition");
        log().seeks.push_back({format, position.vt, position.hVal.QuadPart});
        return source_.script().seekResult;
    }
    HRESULT STDMETHODCALLTYPE ReadSample(DWORD index, DWORD controlFlags, DWORD* actualIndex, DWORD* flags,
                                         LONGLONG* timestamp, IMFSample** sample) override {
        if (refusedAfterError("ReadSample")) return E_UNEXPECTED;
        log().calls.push_back("ReadSample");
        if (index != videoStream || controlFlags != 0 || actualIndex != nullptr || flags == nullptr ||
            timestamp == nullptr || sample == nullptr) {
            log().readArgumentsAsExpected = false;
            return E_INVALIDARG;
        }
        const auto& reads = source_.script().reads;
        const ScriptedRead read =
            static_cast<std::size_t>(log().reads) < reads.size() ? reads[log().reads] : source_.script().afterwards;
        ++log().reads;
        *sample = nullptr;
        *flags = read.flags;
        if (read.flags & MF_SOURCE_READERF_ERROR) errored_ = true;
        // Without a time of its own, the sample is the one at the seek's position.
        const LONGLONG time = read.timestamp.value_or(log().seeks.empty() ? 0 : log().seeks.back().position);
        *timestamp = 0;
        if (FAILED(read.result)) return read.result;
        if (read.sample) *timestamp = time;
        return read.sample ? handingOut([&] { return source_.sample(time, read.duration, sample); }) : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Flush(DWORD) override { return unexpected("Flush"); }
    HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD, REFGUID, REFIID, void** object) override {
        *object = nullptr;
        return unexpected("GetServiceForStream");
    }
    HRESULT STDMETHODCALLTYPE GetPresentationAttribute(DWORD index, REFGUID key, PROPVARIANT* value) override {
        if (refusedAfterError("GetPresentationAttribute")) return E_UNEXPECTED;
        log().calls.push_back("GetPresentationAttribute");
        const ReaderScript& script = source_.script();
        PropVariantInit(value);
        if (index != static_cast<DWORD>(MF_SOURCE_READER_MEDIASOURCE) || key != MF_PD_DURATION)
            return MF_E_ATTRIBUTENOTFOUND;
        if (FAILED(script.durationResult)) return script.durationResult;
        if (!script.duration) return MF_E_ATTRIBUTENOTFOUND;
        value->vt = script.durationType;
        value->uhVal.QuadPart = *script.duration;
        return S_OK;
    }

private:
    static constexpr DWORD videoStream = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);

    ReaderLog& log() { return source_.log(); }
    // "If you receive this flag, do not make any further calls to IMFSourceReader methods."
    bool refusedAfterError(const char* method) {
        if (!errored_) return false;
        ++log().callsAfterError;
        log().calls.push_back(std::string("after the error flag: ") + method);
        return true;
    }
    HRESULT unexpected(const char* method) {
        log().calls.push_back(std::string("unexpected ") + method);
        return E_NOTIMPL;
    }

    ScriptedSource& source_;
    bool basicProcessing_;
    bool advancedProcessing_;
    bool errored_ = false;
};

ScriptedSource::ScriptedSource(ReaderScript script) : script_(std::move(script)) {}

ScriptedSource::~ScriptedSource() = default;

IMFSourceReader* ScriptedSource::newReader(bool basicProcessing, bool advancedProcessing) {
    readers_.push_back(adopted(new ScriptedReader(*this, basicProcessing, advancedProcessing)));
    return readers_.back().Get();
}

void ScriptedSource::handOut(std::string name, IUnknown* object, ULONG owners) {
    handedOut_.push_back({std::move(name), ComPtr<IUnknown>(object), owners});
}

std::vector<std::string> ScriptedSource::heldByTheLibrary() const {
    std::vector<std::string> held;
    for (std::size_t i = 0; i < readers_.size(); ++i) {
        readers_[i]->AddRef();
        if (readers_[i]->Release() != 1) held.push_back("reader " + std::to_string(i + 1));
    }
    for (const HandedOut& item : handedOut_) {
        item.object->AddRef();
        if (item.object->Release() != item.owners) held.push_back(item.name);
    }
    return held;
}

HRESULT ScriptedSource::nativeType(IMFMediaType** type) {
    ComPtr<IMFMediaType> made;
    check(MFCreateMediaType(&made), "MFCreateMediaType");
    made->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    made->SetGUID(MF_MT_SUBTYPE, script_.stream == StreamFormat::eightBit ? MFVideoFormat_H264 : MFVideoFormat_HEVC);
    if (script_.rotation) made->SetUINT32(MF_MT_VIDEO_ROTATION, *script_.rotation);
    handOut("native type", made.Get(), 1);
    *type = made.Detach();
    return S_OK;
}

HRESULT ScriptedSource::currentType(IMFMediaType** type) {
    ComPtr<IMFMediaType> made;
    check(MFCreateMediaType(&made), "MFCreateMediaType");
    made->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    made->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
    if (script_.frameSize)
        made->SetUINT64(MF_MT_FRAME_SIZE, static_cast<UINT64>(script_.frameSize->first) << 32 | script_.frameSize->second);
    if (script_.stride) made->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(*script_.stride));
    if (script_.aperture)
        made->SetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, script_.aperture->data(), static_cast<UINT32>(script_.aperture->size()));
    handOut("current type", made.Get(), 1);
    *type = made.Detach();
    return S_OK;
}

HRESULT ScriptedSource::sample(LONGLONG time, std::optional<LONGLONG> duration, IMFSample** sample) {
    ComPtr<IMFSample> made;
    check(MFCreateSample(&made), "MFCreateSample");
    check(made->SetSampleTime(time), "SetSampleTime");
    if (duration) check(made->SetSampleDuration(*duration), "SetSampleDuration");
    const auto [width, height] = script_.frameSize.value_or(std::pair<UINT32, UINT32>{0, 0});
    const std::int64_t stride = script_.stride.value_or(static_cast<INT32>(width * 4));
    const std::size_t frameBytes = static_cast<std::size_t>(height) * static_cast<std::size_t>(std::llabs(stride));
    const std::size_t length = script_.bufferLength.value_or(frameBytes);
    // The pattern, cut short or padded to the buffer's length.
    std::vector<std::uint8_t> frame(length);
    writePattern(frame, width, height, stride);

    ComPtr<IMFMediaBuffer> buffer;
    switch (script_.buffer) {
        case BufferKind::memory: {
            check(MFCreateMemoryBuffer(static_cast<DWORD>(length), &buffer), "MFCreateMemoryBuffer");
            BYTE* start = nullptr;
            check(buffer->Lock(&start, nullptr, nullptr), "Lock");
            std::memcpy(start, frame.data(), length);
            buffer->Unlock();
            check(buffer->SetCurrentLength(static_cast<DWORD>(length)), "SetCurrentLength");
            break;
        }
        case BufferKind::guarded:
        case BufferKind::failingLock: {
            auto* guarded = new GuardedBuffer(length, script_.buffer == BufferKind::failingLock, time, log_);
            std::memcpy(guarded->bytes().data(), frame.data(), length);
            buffer = adopted<IMFMediaBuffer>(guarded);
            break;
        }
        case BufferKind::none: break;
    }
    if (buffer) {
        check(made->AddBuffer(buffer.Get()), "AddBuffer");
        handOut("buffer", buffer.Get(), 2);  // ours and the sample's
    }
    handOut("sample", made.Get(), 1);
    *sample = made.Detach();
    return S_OK;
}

namespace {

struct ActiveHook {
    ScriptedSource* source = nullptr;
    std::optional<HRESULT> failure;
    ReaderRequest request;
};
ActiveHook active;

std::optional<UINT32> attribute(IMFAttributes* attributes, REFGUID key) {
    UINT32 value = 0;
    if (attributes == nullptr || FAILED(attributes->GetUINT32(key, &value))) return std::nullopt;
    return value;
}

bool on(const std::optional<UINT32>& value) { return value.value_or(0) != 0; }

HRESULT WINAPI scriptedCreateReader(LPCWSTR url, IMFAttributes* attributes, IMFSourceReader** reader) {
    ++active.request.calls;
    active.request.url = url != nullptr ? url : L"<null>";
    ReaderSettings settings;
    settings.videoProcessing = attribute(attributes, MF_SOURCE_READER_ENABLE_VIDEO_PROCESSING);
    settings.advancedProcessing = attribute(attributes, MF_SOURCE_READER_ENABLE_ADVANCED_VIDEO_PROCESSING);
    settings.disableConverters = attribute(attributes, MF_READWRITE_DISABLE_CONVERTERS);
    IUnknown* manager = nullptr;
    if (attributes != nullptr &&
        SUCCEEDED(attributes->GetUnknown(MF_SOURCE_READER_D3D_MANAGER, IID_IUnknown, reinterpret_cast<void**>(&manager)))) {
        settings.d3dManager = true;
        manager->Release();
    }
    active.request.settings.push_back(settings);
    *reader = nullptr;
    if (active.failure) return *active.failure;
    // Either processing needs converters; basic processing works without Direct3D; and the
    // two settings choose between two processors, so only one may be on.
    const bool basic = on(settings.videoProcessing);
    const bool advanced = on(settings.advancedProcessing);
    if ((basic && advanced) || ((basic || advanced) && on(settings.disableConverters)) ||
        (basic && settings.d3dManager)) {
        ++active.request.refusedSettings;
        return E_INVALIDARG;
    }
    *reader = active.source->newReader(basic, advanced);
    (*reader)->AddRef();
    return S_OK;
}

}  // namespace

SourceReaderHook::SourceReaderHook(ScriptedSource& source, std::optional<HRESULT> failure) {
    active = ActiveHook{&source, failure, {}};
    hook_ = std::make_unique<SlotOverride<decltype(&MFCreateSourceReaderFromURL)>>(
        mediaFoundationSlots().createSourceReaderFromURL, &scriptedCreateReader);
}

SourceReaderHook::~SourceReaderHook() {
    hook_.reset();
    active = ActiveHook{};
}

const ReaderRequest& SourceReaderHook::request() const { return active.request; }

}  // namespace tavimero::testing
