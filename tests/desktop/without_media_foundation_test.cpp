// The library on a Windows without Media Foundation (N and KN editions without the Media
// Feature Pack, Windows Server without the feature), which the test command stands in for
// with WINEDLLOVERRIDES="mfplat,mfreadwrite=d": the library loads, RAW decoding, WIC and
// device discovery work, and only the poster frame is null. This program itself takes
// nothing from Media Foundation.
#include <jni.h>
#include <windows.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_jvm.h"
#include "library.h"
#include "pixel_array.h"
#include "raw_exports.h"
#include "temp_folder.h"
#include "wic_images.h"

namespace tavimero::testing {

namespace {

using PathExport = jintArray JNICALL(JNIEnv*, jclass, jstring, jint);
using DeviceIdsExport = jobjectArray JNICALL(JNIEnv*, jclass);

jstring javaPath(FakeJvm& jvm, const std::filesystem::path& file) {
    const std::wstring& name = file.native();
    return jvm.string(std::u16string(name.begin(), name.end()));
}

TEST(WithoutMediaFoundation, TheBedHasNoMediaFoundation) {
    EXPECT_EQ(LoadLibraryExW(L"mfplat.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), nullptr)
        << "mfplat.dll loads: the test command must disable it";
    EXPECT_EQ(LoadLibraryExW(L"mfreadwrite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), nullptr);
}

TEST(WithoutMediaFoundation, EverythingButThePosterFrameWorks) {
    const Library& library = tavimeroRaw();  // throws, and so fails, when the DLL does not load
    FakeJvm jvm;

    const std::optional<std::vector<jint>> decoded =
        jvm.ints(decodeExport()(jvm.env(), nullptr, jvm.byteArray(fixture("small-grbg.dng")), 0));
    ASSERT_TRUE(decoded) << "decode";
    EXPECT_EQ(pixelArrayOf(*decoded)->width, 200);

    const TempFolder folder;
    const std::filesystem::path image = folder.path() / L"grey.png";
    const ImageFrame grey = grayFrame(32, 24, 0x80);
    writeImage(image, GUID_ContainerFormatPng, std::span(&grey, 1));
    auto* const wicDecode = library.exportOf<PathExport>("Java_orvanel_tavimero_photo_platform_WindowsNative_wicDecode");
    const std::optional<std::vector<jint>> pixels = jvm.ints(wicDecode(jvm.env(), nullptr, javaPath(jvm, image), 0));
    ASSERT_TRUE(pixels) << "wicDecode";
    EXPECT_EQ(pixelArrayOf(*pixels)->pixels, std::vector<std::uint32_t>(32 * 24, 0xFF808080u));

    auto* const deviceIds = library.exportOf<DeviceIdsExport>("Java_orvanel_tavimero_photo_tether_Wpd_deviceIds");
    EXPECT_NE(deviceIds(jvm.env(), nullptr), nullptr) << "deviceIds, from the fake WPD of the prefix";

    const char* videos = std::getenv("TAVIMERO_VIDEOS");
    ASSERT_NE(videos, nullptr);
    auto* const videoFrame =
        library.exportOf<PathExport>("Java_orvanel_tavimero_photo_platform_WindowsNative_videoFrame");
    const std::filesystem::path video = std::filesystem::path(videos) / "pattern-3s-bgra.avi";
    ASSERT_TRUE(std::filesystem::exists(video));
    EXPECT_EQ(videoFrame(jvm.env(), nullptr, javaPath(jvm, video), 0), nullptr);
    EXPECT_EQ(videoFrame(jvm.env(), nullptr, javaPath(jvm, video), 0), nullptr) << "and again";
    EXPECT_FALSE(jvm.exceptionPending());

    EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
}

}  // namespace

}  // namespace tavimero::testing
