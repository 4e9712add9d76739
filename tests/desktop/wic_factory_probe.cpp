/*
 * Records what a library asks of COM and WIC by standing between them. The hooked import leads to
 * probingCoCreateInstance, which calls the real function and wraps a returned imaging factory in a
 * FactoryStandIn; that factory in turn wraps each scaler it creates in a ScalerStandIn. Both
 * forward their calls and note what matters in one file-wide state, since a hooked free function
 * has no object to reach it through. WicFactoryProbe resets that state, installs the hook and
 * removes it again, and its getters read the state.
 */
#include "wic_factory_probe.h"

#include "com_object.h"

#include <wrl/client.h>

#include <atomic>
#include <stdexcept>
#include <utility>

namespace tavimero::testing {

namespace {

using Microsoft::WRL::ComPtr;

struct ProbeState {
    decltype(&CoCreateInstance) realCoCreateInstance = nullptr;
    std::vector<FactoryRequest> requests;
    std::vector<ScalerSetUp> setUps;
    std::atomic<int> liveObjects{0};
};
// Outlives every probe, so that a stand-in leaked past its probe still has its counter.
ProbeState probe;
// Set while a probe is installed. Two probes would share the state above and hook the same kind of
// import, so the constructor refuses a second one.
std::atomic<bool> probing{false};

// A COM object of the test that stands for one of WIC's and passes calls on to it.
template <typename Interface>
class StandIn : public ComObject<Interface> {
public:
    // Takes over the caller's reference by moving it, so wrapping leaves the reference count of
    // the WIC object unchanged.
    explicit StandIn(ComPtr<Interface> real) : real_(std::move(real)) { ++probe.liveObjects; }
    ~StandIn() override { --probe.liveObjects; }

protected:
    ComPtr<Interface> real_;
};

// Gives the library a working scaler whose set-up can be inspected afterwards.
class ScalerStandIn final : public StandIn<IWICBitmapScaler> {
public:
    using StandIn::StandIn;

    HRESULT STDMETHODCALLTYPE GetSize(UINT* width, UINT* height) override { return real_->GetSize(width, height); }
    HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID* format) override {
        return real_->GetPixelFormat(format);
    }
    HRESULT STDMETHODCALLTYPE GetResolution(double* dpiX, double* dpiY) override {
        return real_->GetResolution(dpiX, dpiY);
    }
    HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette* palette) override { return real_->CopyPalette(palette); }
    // The caller's buffer goes straight to the real scaler, so pixels are neither copied nor
    // altered on the way.
    HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rectangle, UINT stride, UINT size, BYTE* buffer) override {
        return real_->CopyPixels(rectangle, stride, size, buffer);
    }
    HRESULT STDMETHODCALLTYPE Initialize(IWICBitmapSource* source, UINT width, UINT height,
                                         WICBitmapInterpolationMode mode) override {
        // Recorded before the call, so that a set-up which WIC rejects is listed too. Only the
        // presence of a source is kept, not the pointer, because a held reference would lengthen
        // the lifetimes that the probe measures.
        probe.setUps.push_back({source != nullptr, width, height, mode});
        return real_->Initialize(source, width, height, mode);
    }

private:
    // IWICBitmapScaler derives from IWICBitmapSource, so the one object can serve requests for
    // either.
    bool answers(REFIID iid) const override { return iid == IID_IWICBitmapSource || iid == IID_IWICBitmapScaler; }
};

// Stands for the imaging factory. CreateBitmapScaler alone gives out a wrapped object; the other
// methods return WIC's own, which is why decoders, converters and bitmaps never appear in
// liveObjects.
class FactoryStandIn final : public StandIn<IWICImagingFactory> {
public:
    using StandIn::StandIn;

    HRESULT STDMETHODCALLTYPE CreateBitmapScaler(IWICBitmapScaler** scaler) override {
        ComPtr<IWICBitmapScaler> real;
        const HRESULT result = real_->CreateBitmapScaler(real.GetAddressOf());
        *scaler = SUCCEEDED(result) ? new ScalerStandIn(std::move(real)) : nullptr;
        return result;
    }

    // The rest as WIC's own factory answers them.
    HRESULT STDMETHODCALLTYPE CreateDecoderFromFilename(LPCWSTR name, const GUID* vendor, DWORD access,
                                                        WICDecodeOptions options, IWICBitmapDecoder** decoder) override {
        return real_->CreateDecoderFromFilename(name, vendor, access, options, decoder);
    }
    HRESULT STDMETHODCALLTYPE CreateDecoderFromStream(IStream* stream, const GUID* vendor, WICDecodeOptions options,
                                                      IWICBitmapDecoder** decoder) override {
        return real_->CreateDecoderFromStream(stream, vendor, options, decoder);
    }
    HRESULT STDMETHODCALLTYPE CreateDecoderFromFileHandle(ULONG_PTR file, const GUID* vendor, WICDecodeOptions options,
                                                          IWICBitmapDecoder** decoder) override {
        return real_->CreateDecoderFromFileHandle(file, vendor, options, decoder);
    }
    HRESULT STDMETHODCALLTYPE CreateComponentInfo(REFCLSID component, IWICComponentInfo** info) override {
        return real_->CreateComponentInfo(component, info);
    }
    HRESULT STDMETHODCALLTYPE CreateDecoder(REFGUID container, const GUID* vendor,
                                            IWICBitmapDecoder** decoder) override {
        return real_->CreateDecoder(container, vendor, decoder);
    }
    HRESULT STDMETHODCALLTYPE CreateEncoder(REFGUID container, const GUID* vendor,
                                            IWICBitmapEncoder** encoder) override {
        return real_->CreateEncoder(container, vendor, encoder);
    }
    HRESULT STDMETHODCALLTYPE CreatePalette(IWICPalette** palette) override { return real_->CreatePalette(palette); }
    HRESULT STDMETHODCALLTYPE CreateFormatConverter(IWICFormatConverter** converter) override {
        return real_->CreateFormatConverter(converter);
    }
    HRESULT STDMETHODCALLTYPE CreateBitmapClipper(IWICBitmapClipper** clipper) override {
        return real_->CreateBitmapClipper(clipper);
    }
    HRESULT STDMETHODCALLTYPE CreateBitmapFlipRotator(IWICBitmapFlipRotator** rotator) override {
        return real_->CreateBitmapFlipRotator(rotator);
    }
    HRESULT STDMETHODCALLTYPE CreateStream(IWICStream** stream) override { return real_->CreateStream(stream); }
    HRESULT STDMETHODCALLTYPE CreateColorContext(IWICColorContext** context) override {
        return real_->CreateColorContext(context);
    }
    HRESULT STDMETHODCALLTYPE CreateColorTransformer(IWICColorTransform** transform) override {
        return real_->CreateColorTransformer(transform);
    }
    HRESULT STDMETHODCALLTYPE CreateBitmap(UINT width, UINT height, REFWICPixelFormatGUID format,
                                           WICBitmapCreateCacheOption option, IWICBitmap** bitmap) override {
        return real_->CreateBitmap(width, height, format, option, bitmap);
    }
    // The source may be a ScalerStandIn, in which case WIC reads the pixels back through its
    // forwarding methods.
    HRESULT STDMETHODCALLTYPE CreateBitmapFromSource(IWICBitmapSource* source, WICBitmapCreateCacheOption option,
                                                     IWICBitmap** bitmap) override {
        return real_->CreateBitmapFromSource(source, option, bitmap);
    }
    HRESULT STDMETHODCALLTYPE CreateBitmapFromSourceRect(IWICBitmapSource* source, UINT x, UINT y, UINT width,
                                                         UINT height, IWICBitmap** bitmap) override {
        return real_->CreateBitmapFromSourceRect(source, x, y, width, height, bitmap);
    }
    HRESULT STDMETHODCALLTYPE CreateBitmapFromMemory(UINT width, UINT height, REFWICPixelFormatGUID format,
                                                     UINT stride, UINT size, BYTE* buffer,
                                                     IWICBitmap** bitmap) override {
        return real_->CreateBitmapFromMemory(width, height, format, stride, size, buffer, bitmap);
    }
    HRESULT STDMETHODCALLTYPE CreateBitmapFromHBITMAP(HBITMAP source, HPALETTE palette,
                                                      WICBitmapAlphaChannelOption options,
                                                      IWICBitmap** bitmap) override {
        return real_->CreateBitmapFromHBITMAP(source, palette, options, bitmap);
    }
    HRESULT STDMETHODCALLTYPE CreateBitmapFromHICON(HICON icon, IWICBitmap** bitmap) override {
        return real_->CreateBitmapFromHICON(icon, bitmap);
    }
    HRESULT STDMETHODCALLTYPE CreateComponentEnumerator(DWORD types, DWORD options,
                                                        IEnumUnknown** enumerator) override {
        return real_->CreateComponentEnumerator(types, options, enumerator);
    }
    HRESULT STDMETHODCALLTYPE CreateFastMetadataEncoderFromDecoder(IWICBitmapDecoder* decoder,
                                                                   IWICFastMetadataEncoder** encoder) override {
        return real_->CreateFastMetadataEncoderFromDecoder(decoder, encoder);
    }
    HRESULT STDMETHODCALLTYPE CreateFastMetadataEncoderFromFrameDecode(IWICBitmapFrameDecode* frame,
                                                                       IWICFastMetadataEncoder** encoder) override {
        return real_->CreateFastMetadataEncoderFromFrameDecode(frame, encoder);
    }
    HRESULT STDMETHODCALLTYPE CreateQueryWriter(REFGUID format, const GUID* vendor,
                                                IWICMetadataQueryWriter** writer) override {
        return real_->CreateQueryWriter(format, vendor, writer);
    }
    HRESULT STDMETHODCALLTYPE CreateQueryWriterFromReader(IWICMetadataQueryReader* reader, const GUID* vendor,
                                                          IWICMetadataQueryWriter** writer) override {
        return real_->CreateQueryWriterFromReader(reader, vendor, writer);
    }

private:
    // The later IWICImagingFactory2 is not claimed, because this class has none of its additional
    // methods.
    bool answers(REFIID iid) const override { return iid == IID_IWICImagingFactory; }
};

// The signature and calling convention must match CoCreateInstance exactly, since the library
// calls this through its import table as if it were the original.
HRESULT WINAPI probingCoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object) {
    const HRESULT result = probe.realCoCreateInstance(clsid, outer, context, iid, object);
    // Every request is listed, including failed ones and those for classes that have nothing to do
    // with WIC.
    probe.requests.push_back({clsid, iid, context});
    // The requested interface decides, not the class: a factory asked for through another
    // interface is passed on unwrapped.
    if (SUCCEEDED(result) && iid == IID_IWICImagingFactory) {
        ComPtr<IWICImagingFactory> real;
        // Attach adopts the reference that the real call returned. A plain assignment would add
        // another that nobody releases, and WIC's factory would leak.
        real.Attach(static_cast<IWICImagingFactory*>(*object));
        *object = static_cast<IWICImagingFactory*>(new FactoryStandIn(std::move(real)));
    }
    // The caller sees the real result code, whether or not the object was wrapped.
    return result;
}

}  // namespace

WicFactoryProbe::WicFactoryProbe(HMODULE library) {
    // The exchange tests and sets in one step, and it runs before anything is cleared, so a
    // refused second probe leaves the records of the first intact.
    if (probing.exchange(true)) throw std::logic_error("a WIC factory probe is installed already");
    // Drops what an earlier probe recorded, as the state outlives each probe.
    probe.requests.clear();
    probe.setUps.clear();
    probe.liveObjects = 0;
    // Known before the import changes, so that no call finds it unset.
    probe.realCoCreateInstance =
        reinterpret_cast<decltype(&CoCreateInstance)>(importedAddress(library, "ole32.dll", "CoCreateInstance"));
    try {
        hook_ = std::make_unique<ImportHook>(library, "ole32.dll", "CoCreateInstance",
                                             reinterpret_cast<void*>(&probingCoCreateInstance));
    } catch (...) {
        // The destructor does not run when a constructor throws, so the flag has to be given back
        // here or no later probe could be installed.
        probing = false;
        throw;
    }
}

WicFactoryProbe::~WicFactoryProbe() {
    // Taken out explicitly and first. Left to member destruction, the hook would go only after the
    // flag had been cleared, and a new probe could start while the old hook was still in place.
    hook_.reset();
    probing = false;
}

// A copy, so a list already fetched does not grow with later calls.
std::vector<FactoryRequest> WicFactoryProbe::factoryRequests() const { return probe.requests; }

std::vector<ScalerSetUp> WicFactoryProbe::scalerSetUps() const { return probe.setUps; }

// One factory and two scalers that are still referenced give 3; 0 means that the library and WIC
// have let go of them all.
int WicFactoryProbe::liveObjects() const { return probe.liveObjects; }

}  // namespace tavimero::testing
