// Image files made at test time with WIC's own encoders, and WIC's own plain reading of
// them to compare against. Each call joins COM for itself and throws when WIC fails.
#pragma once

#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace tavimero::testing {

struct ImageFrame {
    UINT width = 0;
    UINT height = 0;
    WICPixelFormatGUID format{};  // what the bytes hold, handed to the encoder as it is
    UINT stride = 0;
    std::vector<BYTE> bytes;        // rows from the top
    std::vector<WICColor> palette;  // for the indexed formats only
};

// From 0xAARRGGBB words, row by row.
ImageFrame bgraFrame(UINT width, UINT height, std::span<const std::uint32_t> pixels);
// One grey level everywhere: big and yet cheap to store.
ImageFrame grayFrame(UINT width, UINT height, BYTE level);
// Black and white, one bit a pixel, every other row white: the cheapest frame to decode.
ImageFrame blackWhiteFrame(UINT width, UINT height);
// Every pixel the same entry of a palette of these opaque colours (0xFFRRGGBB).
ImageFrame indexedFrame(UINT width, UINT height, std::span<const WICColor> palette, BYTE index);

// container: GUID_ContainerFormatPng, ...Gif, ...Tiff, ...Jpeg.
void writeImage(const std::filesystem::path& file, const GUID& container, std::span<const ImageFrame> frames);

struct WicPixels {
    UINT width = 0;
    UINT height = 0;
    std::vector<std::uint32_t> words;  // 0xAARRGGBB
};

// The first frame as WIC converts it to straight 32bppBGRA, full size, alpha untouched.
WicPixels wicPixels(const std::filesystem::path& file);

}  // namespace tavimero::testing
