// WindowsNative.wicDecode at a display size against WIC's own decode of the whole frame to
// 32bppBGRA, on a 24-megapixel picture written once per format:
//   wic_bench.exe [repetitions]
// Prints the times of each in a Markdown table, with the time WIC needs only to
// decode the frame and copy it out unconverted: the floor that neither can go below.
#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "com_apartment_join.h"
#include "fake_jvm.h"
#include "library.h"
#include "temp_folder.h"
#include "wic_images.h"

namespace tavimero::bench {

namespace {

using Microsoft::WRL::ComPtr;
using testing::FakeJvm;
using WicDecode = jintArray JNICALL(JNIEnv*, jclass, jstring, jint);

constexpr UINT width = 6000;
constexpr UINT height = 4000;
constexpr jint sizeLimit = 1000;

// Gradients under noise, so that neither encoder can make it trivially small.
testing::ImageFrame photoLikeFrame() {
    testing::ImageFrame frame{width, height, GUID_WICPixelFormat24bppBGR, width * 3, {}, {}};
    frame.bytes.resize(static_cast<std::size_t>(frame.stride) * height);
    std::minstd_rand noise(20240611);
    for (UINT y = 0; y < height; ++y) {
        BYTE* row = frame.bytes.data() + static_cast<std::size_t>(y) * frame.stride;
        for (UINT x = 0; x < width; ++x) {
            const int grain = static_cast<int>(noise() % 25) - 12;
            const auto channel = [&](int base) { return static_cast<BYTE>(std::clamp(base + grain, 0, 255)); };
            row[x * 3 + 0] = channel(static_cast<int>(255 * y / height));
            row[x * 3 + 1] = channel(static_cast<int>(128 + 100 * std::sin(x / 300.0)));
            row[x * 3 + 2] = channel(static_cast<int>(255 * x / width));
        }
    }
    return frame;
}

void check(HRESULT result, const char* step) {
    if (FAILED(result)) throw std::runtime_error(std::string(step) + " failed");
}

struct OpenedFrame {
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
};

OpenedFrame openFirstFrame(const std::filesystem::path& file) {
    OpenedFrame opened;
    check(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                           IID_PPV_ARGS(opened.factory.GetAddressOf())),
          "CoCreateInstance");
    check(opened.factory->CreateDecoderFromFilename(file.c_str(), nullptr, GENERIC_READ,
                                                    WICDecodeMetadataCacheOnDemand, opened.decoder.GetAddressOf()),
          "CreateDecoderFromFilename");
    check(opened.decoder->GetFrame(0, opened.frame.GetAddressOf()), "GetFrame");
    return opened;
}

// What an application would do without the library: the whole frame converted and
// copied out, then the alpha forced as the library does.
void wicFullDecode(const std::filesystem::path& file) {
    const ComApartmentJoin apartment(COINIT_MULTITHREADED);
    const OpenedFrame opened = openFirstFrame(file);
    ComPtr<IWICFormatConverter> converter;
    check(opened.factory->CreateFormatConverter(converter.GetAddressOf()), "CreateFormatConverter");
    check(converter->Initialize(opened.frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                                0.0, WICBitmapPaletteTypeCustom),
          "IWICFormatConverter::Initialize");
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    check(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size() * 4),
                                reinterpret_cast<BYTE*>(pixels.data())),
          "CopyPixels");
    for (std::uint32_t& pixel : pixels) pixel |= 0xFF000000u;
}

// The floor under both: the frame decoded and copied out in its own 24-bit format.
void wicFrameCopy(const std::filesystem::path& file) {
    const ComApartmentJoin apartment(COINIT_MULTITHREADED);
    const OpenedFrame opened = openFirstFrame(file);
    std::vector<BYTE> pixels(static_cast<std::size_t>(width) * height * 3);
    check(opened.frame->CopyPixels(nullptr, width * 3, static_cast<UINT>(pixels.size()), pixels.data()),
          "CopyPixels");
}

void libraryDecode(const std::filesystem::path& file) {
    static WicDecode* const wicDecode =
        testing::tavimeroRaw().exportOf<WicDecode>("Java_orvanel_tavimero_photo_platform_WindowsNative_wicDecode");
    FakeJvm jvm;
    const std::wstring& name = file.native();
    const jintArray result =
        wicDecode(jvm.env(), nullptr, jvm.string(std::u16string(name.begin(), name.end())), sizeLimit);
    const auto entries = jvm.ints(result);
    if (!entries || (*entries)[0] != 1000 || (*entries)[1] != 667) throw std::runtime_error("wicDecode failed");
}

struct Timing {
    double median;
    double fastest;
    double slowest;
};

// Milliseconds over the repetitions, after one run that is not counted.
Timing timed(int repetitions, const std::function<void()>& run) {
    run();
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::ranges::sort(times);
    const std::size_t middle = times.size() / 2;
    const double median = times.size() % 2 != 0 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
    return {median, times.front(), times.back()};
}

std::string cell(const Timing& timing) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f (%.0f-%.0f)", timing.median, timing.fastest, timing.slowest);
    return text;
}

struct Format {
    const char* name;
    GUID container;
    const wchar_t* fileName;
};

int run(int repetitions) {
    const testing::TempFolder folder;
    const testing::ImageFrame frame = photoLikeFrame();
    const Format formats[] = {{"PNG", GUID_ContainerFormatPng, L"photo.png"},
                              {"JPEG", GUID_ContainerFormatJpeg, L"photo.jpg"}};

    std::printf("%d repetitions each: median (fastest-slowest) ms; wicDecode at limit %d gives 1000 x 667\n\n",
                repetitions, static_cast<int>(sizeLimit));
    std::printf("| %ux%u | file MiB | wicDecode | WIC full decode | ratio of medians | WIC frame copy |\n", width,
                height);
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    for (const Format& format : formats) {
        const std::filesystem::path file = folder / format.fileName;
        testing::writeImage(file, format.container, std::span(&frame, 1));
        const Timing ours = timed(repetitions, [&] { libraryDecode(file); });
        const Timing full = timed(repetitions, [&] { wicFullDecode(file); });
        const Timing floor = timed(repetitions, [&] { wicFrameCopy(file); });
        std::printf("| %s | %.1f | %s | %s | %.3f | %s |\n", format.name,
                    static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0), cell(ours).c_str(),
                    cell(full).c_str(), ours.median / full.median, cell(floor).c_str());
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

}  // namespace tavimero::bench

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    try {
        return tavimero::bench::run(repetitions);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "wic_bench: %s\n", error.what());
        return 1;
    }
}
