/*
 * Writes test images through WIC and reads them back as plain pixel words. The frame builders only
 * fill an ImageFrame in memory; writeImage then encodes one or more of them into a container, and
 * wicPixels decodes the first frame of a file without using the library under test. Both join a
 * COM apartment for the length of the call, and any failed step throws with its name and code.
 */
#include "wic_images.h"

#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "com_apartment_join.h"

namespace tavimero::testing {

namespace {

using Microsoft::WRL::ComPtr;

// Success codes other than S_OK, such as S_FALSE, pass as well. The text takes 10 characters and a
// terminator, which fits in the 16.
void check(HRESULT result, const char* step) {
    if (FAILED(result)) {
        char code[16];
        snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
        throw std::runtime_error(std::string(step) + " failed with " + code);
    }
}

// The calling thread must already be in a COM apartment; writeImage and wicPixels join one before
// they call this.
ComPtr<IWICImagingFactory> factory() {
    ComPtr<IWICImagingFactory> created;
    check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(created.GetAddressOf())),
          "creating the imaging factory");
    return created;
}

// The formats whose pixels are palette indices, for which writeFrame has to set a palette before
// any pixels.
bool isIndexed(const WICPixelFormatGUID& format) {
    return format == GUID_WICPixelFormat8bppIndexed || format == GUID_WICPixelFormat4bppIndexed ||
           format == GUID_WICPixelFormat2bppIndexed || format == GUID_WICPixelFormat1bppIndexed;
}

// The encoder expects this order: initialise, size, format, palette, pixels, commit.
void writeFrame(IWICImagingFactory& wic, IWICBitmapEncoder& encoder, const ImageFrame& frame) {
    ComPtr<IWICBitmapFrameEncode> target;
    ComPtr<IPropertyBag2> options;
    check(encoder.CreateNewFrame(target.GetAddressOf(), options.GetAddressOf()), "CreateNewFrame");
    check(target->Initialize(options.Get()), "IWICBitmapFrameEncode::Initialize");
    check(target->SetSize(frame.width, frame.height), "SetSize");
    // A copy, because SetPixelFormat writes back the nearest format that the encoder supports. If
    // that differs, the frame's bytes would be read in the wrong layout, hence the check below.
    WICPixelFormatGUID format = frame.format;
    check(target->SetPixelFormat(&format), "SetPixelFormat");
    if (format != frame.format) throw std::runtime_error("the encoder does not take the frame's pixel format");
    if (isIndexed(frame.format)) {
        ComPtr<IWICPalette> palette;
        check(wic.CreatePalette(palette.GetAddressOf()), "CreatePalette");
        // The cast is needed only because the parameter is not declared const; WIC takes the
        // colours as input.
        check(palette->InitializeCustom(const_cast<WICColor*>(frame.palette.data()),
                                        static_cast<UINT>(frame.palette.size())),
              "InitializeCustom");
        check(target->SetPalette(palette.Get()), "SetPalette");
    }
    // In bands, so that no single call hands over a huge buffer.
    const UINT band = 1024;
    // 4000 rows go out as three bands of 1024 and a last one of 928.
    for (UINT top = 0; top < frame.height; top += band) {
        const UINT lines = std::min(band, frame.height - top);
        // Widened before multiplying, so that the offset into a large frame cannot wrap at 32
        // bits.
        const std::size_t offset = static_cast<std::size_t>(top) * frame.stride;
        check(target->WritePixels(lines, frame.stride, lines * frame.stride,
                                  const_cast<BYTE*>(frame.bytes.data() + offset)),
              "WritePixels");
    }
    // Each frame has to be committed before the next is created and before the encoder itself is
    // committed.
    check(target->Commit(), "IWICBitmapFrameEncode::Commit");
}

}  // namespace

ImageFrame bgraFrame(UINT width, UINT height, std::span<const std::uint32_t> pixels) {
    // Widened to size_t, so that a product beyond 32 bits cannot wrap and match a wrong count.
    if (pixels.size() != static_cast<std::size_t>(width) * height) throw std::invalid_argument("pixel count");
    ImageFrame frame{width, height, GUID_WICPixelFormat32bppBGRA, width * 4, {}, {}};
    frame.bytes.resize(pixels.size() * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        for (int byte = 0; byte < 4; ++byte) frame.bytes[i * 4 + byte] = static_cast<BYTE>(pixels[i] >> (8 * byte));
    return frame;
}

// One byte per pixel and no padding, so the stride equals the width.
ImageFrame grayFrame(UINT width, UINT height, BYTE level) {
    ImageFrame frame{width, height, GUID_WICPixelFormat8bppGray, width, {}, {}};
    frame.bytes.assign(static_cast<std::size_t>(width) * height, level);
    return frame;
}

ImageFrame blackWhiteFrame(UINT width, UINT height) {
    // Eight pixels to a byte, rounded up: 20000 pixels need 2500 bytes, and 30 would need 4.
    const UINT stride = (width + 7) / 8;
    ImageFrame frame{width, height, GUID_WICPixelFormatBlackWhite, stride, {}, {}};
    frame.bytes.resize(static_cast<std::size_t>(stride) * height);
    // resize has zeroed the bytes, which is black, so only the odd rows are filled with ones for
    // white. Row 0 stays black.
    for (UINT row = 1; row < height; row += 2)
        std::fill_n(frame.bytes.begin() + static_cast<std::ptrdiff_t>(row) * stride, stride, BYTE{0xFF});
    return frame;
}

// Every pixel has the same index, which must lie within the palette to name a colour.
ImageFrame indexedFrame(UINT width, UINT height, std::span<const WICColor> palette, BYTE index) {
    ImageFrame frame{width, height, GUID_WICPixelFormat8bppIndexed, width, {}, {palette.begin(), palette.end()}};
    frame.bytes.assign(static_cast<std::size_t>(width) * height, index);
    return frame;
}

void writeImage(const std::filesystem::path& file, const GUID& container, std::span<const ImageFrame> frames) {
    // Declared first and so destroyed last: the COM pointers below must be released before the
    // thread leaves the apartment. The same holds in wicPixels.
    const ComApartmentJoin apartment(COINIT_MULTITHREADED);
    const ComPtr<IWICImagingFactory> wic = factory();
    ComPtr<IWICStream> stream;
    check(wic->CreateStream(stream.GetAddressOf()), "CreateStream");
    check(stream->InitializeFromFilename(file.c_str(), GENERIC_WRITE), "InitializeFromFilename");
    ComPtr<IWICBitmapEncoder> encoder;
    check(wic->CreateEncoder(container, nullptr, encoder.GetAddressOf()), "CreateEncoder");
    check(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache), "IWICBitmapEncoder::Initialize");
    // More than one frame needs a container that can hold several, such as GIF or TIFF.
    for (const ImageFrame& frame : frames) writeFrame(*wic.Get(), *encoder.Get(), frame);
    // Finishes the file; without it the container would stay incomplete even though its frames are
    // committed.
    check(encoder->Commit(), "IWICBitmapEncoder::Commit");
}

WicPixels wicPixels(const std::filesystem::path& file) {
    const ComApartmentJoin apartment(COINIT_MULTITHREADED);
    const ComPtr<IWICImagingFactory> wic = factory();
    ComPtr<IWICBitmapDecoder> decoder;
    check(wic->CreateDecoderFromFilename(file.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                         decoder.GetAddressOf()),
          "CreateDecoderFromFilename");
    ComPtr<IWICBitmapFrameDecode> frame;
    check(decoder->GetFrame(0, frame.GetAddressOf()), "GetFrame");
    ComPtr<IWICFormatConverter> converter;
    check(wic->CreateFormatConverter(converter.GetAddressOf()), "CreateFormatConverter");
    // Asks for straight, not premultiplied, alpha, so colours under transparent pixels come out as
    // stored.
    check(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                WICBitmapPaletteTypeCustom),
          "IWICFormatConverter::Initialize");
    WicPixels pixels;
    check(converter->GetSize(&pixels.width, &pixels.height), "GetSize");
    pixels.words.resize(static_cast<std::size_t>(pixels.width) * pixels.height);
    // A null rectangle means the whole picture. For 30 × 20 the stride is 120 and the buffer 2400
    // bytes. Blue lands in the lowest byte of each word on little-endian Windows, so a word reads
    // 0xAARRGGBB.
    check(converter->CopyPixels(nullptr, pixels.width * 4, static_cast<UINT>(pixels.words.size() * 4),
                                reinterpret_cast<BYTE*>(pixels.words.data())),
          "CopyPixels");
    return pixels;
}

}  // namespace tavimero::testing
