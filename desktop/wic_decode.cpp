// WindowsNative.wicDecode: the first frame of an ordinary image file, shrunk by a WIC
// scaler ahead of the conversion to 32-bit BGRA, so that the full-size picture is never
// converted or copied out.
#include <jni.h>
#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "com_apartment_join.h"
#include "guarded.h"
#include "jni_input.h"
#include "pixel_array_output.h"
#include "wic_output_size.h"

namespace tavimero {

namespace {

using Microsoft::WRL::ComPtr;

// The path copy lives only for these two calls.
bool openFirstFrame(JNIEnv* env, jstring path, IWICImagingFactory& factory, ComPtr<IWICBitmapDecoder>& decoder,
                    ComPtr<IWICBitmapFrameDecode>& frame) {
    const std::optional<std::wstring> fileName = copyString(env, path);
    if (!fileName) return false;
    return SUCCEEDED(factory.CreateDecoderFromFilename(fileName->c_str(), nullptr, GENERIC_READ,
                                                       WICDecodeMetadataCacheOnDemand, decoder.GetAddressOf())) &&
           SUCCEEDED(decoder->GetFrame(0, frame.GetAddressOf()));
}

// What the conversion reads from: a scaler when the frame has to shrink, otherwise
// another reference to the frame itself.
bool sizedSource(IWICImagingFactory& factory, const ComPtr<IWICBitmapFrameDecode>& frame, const WicOutputSize& size,
                 ComPtr<IWICBitmapSource>& source) {
    if (!size.scaled) {
        source = frame;
        return true;
    }
    ComPtr<IWICBitmapScaler> scaler;
    if (FAILED(factory.CreateBitmapScaler(scaler.GetAddressOf())) ||
        FAILED(scaler->Initialize(frame.Get(), size.width, size.height, WICBitmapInterpolationModeFant)))
        return false;
    source = scaler;
    return true;
}

// Straight alpha: transparent pixels keep the colour values that the file stores.
bool convertToBgra(IWICImagingFactory& factory, IWICBitmapSource* source, ComPtr<IWICFormatConverter>& converter) {
    return SUCCEEDED(factory.CreateFormatConverter(converter.GetAddressOf())) &&
           SUCCEEDED(converter->Initialize(source, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                           WICBitmapPaletteTypeCustom));
}

// Blue, green, red and alpha bytes, which read as little-endian words are 0xAARRGGBB.
// The buffer can reach 1.6 GB; when it cannot be had, the bad_alloc ends the call with
// null through guarded().
bool copyPixels(IWICFormatConverter& converter, const WicOutputSize& size, std::vector<jint>& pixels) {
    pixels.assign(static_cast<std::size_t>(size.width) * size.height, 0);
    // Both fit in 32 bits under the pixel limit.
    const auto stride = static_cast<UINT>(size.width * sizeof(jint));
    const auto bufferSize = static_cast<UINT>(pixels.size() * sizeof(jint));
    return SUCCEEDED(converter.CopyPixels(nullptr, stride, bufferSize, reinterpret_cast<BYTE*>(pixels.data())));
}

jintArray wicDecode(JNIEnv* env, jstring path, jint sizeLimit) {
    const ComApartmentJoin apartment(COINIT_MULTITHREADED);
    // Declared so that they go in the reverse order: converter, scaler or frame
    // reference, frame, decoder, factory; then the buffer; the apartment last.
    std::vector<jint> pixels;
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICBitmapSource> source;
    ComPtr<IWICFormatConverter> converter;

    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.GetAddressOf()))))
        return nullptr;
    if (!openFirstFrame(env, path, *factory.Get(), decoder, frame)) return nullptr;

    UINT frameWidth = 0;
    UINT frameHeight = 0;
    frame->GetSize(&frameWidth, &frameHeight);  // a failure leaves an empty image, refused below
    const std::optional<WicOutputSize> size = wicOutputSize(frameWidth, frameHeight, sizeLimit);
    if (!size) return nullptr;

    if (!sizedSource(*factory.Get(), frame, *size, source)) return nullptr;
    if (!convertToBgra(*factory.Get(), source.Get(), converter)) return nullptr;
    if (!copyPixels(*converter.Get(), *size, pixels)) return nullptr;
    // No compositing: the colour under a transparent pixel is shown as it is.
    makeOpaque(pixels);
    // All four fit in a jint under the pixel limit.
    const PixelArrayHeader header{static_cast<jint>(size->width), static_cast<jint>(size->height),
                                  static_cast<jint>(frameWidth), static_cast<jint>(frameHeight)};
    return pixelArrayOf(env, header, pixels);
}

}  // namespace

}  // namespace tavimero

extern "C" JNIEXPORT jintArray JNICALL Java_orvanel_tavimero_photo_platform_WindowsNative_wicDecode(JNIEnv* env, jclass,
                                                                                                    jstring path,
                                                                                                    jint sizeLimit) {
    return tavimero::guarded<jintArray>(nullptr, [&] { return tavimero::wicDecode(env, path, sizeLimit); });
}
