#include "library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace tavimero::testing {

namespace {

// One row per native method that the library implements.
const std::vector<std::string> expectedExports = {
    "Java_orvanel_tavimero_photo_platform_RawDecoder_decode",
    "Java_orvanel_tavimero_photo_platform_RawDecoder_embeddedJpeg",
    "Java_orvanel_tavimero_photo_platform_RawDecoder_whiteBalance",
    "Java_orvanel_tavimero_photo_platform_WindowsNative_darkTitleBar",
    "Java_orvanel_tavimero_photo_platform_WindowsNative_keepAwake",
    "Java_orvanel_tavimero_photo_platform_WindowsNative_pickFolder",
    "Java_orvanel_tavimero_photo_platform_WindowsNative_videoFrame",
    "Java_orvanel_tavimero_photo_platform_WindowsNative_wicDecode",
    "Java_orvanel_tavimero_photo_tether_Wpd_open",
    "Java_orvanel_tavimero_photo_tether_Wpd_close",
    "Java_orvanel_tavimero_photo_tether_Wpd_lastError",
    "Java_orvanel_tavimero_photo_tether_Wpd_hasEvents",
    "Java_orvanel_tavimero_photo_tether_Wpd_nextEvent",
    "Java_orvanel_tavimero_photo_tether_Wpd_deviceIds",
    "Java_orvanel_tavimero_photo_tether_Wpd_describe",
    "Java_orvanel_tavimero_photo_tether_Wpd_objectName",
    "Java_orvanel_tavimero_photo_tether_Wpd_download",
    "Java_orvanel_tavimero_photo_tether_Wpd_command",
};

TEST(Library, ExportsExactlyTheJniNamesAndNoLoadHooks) {
    std::vector<std::string> names = tavimeroRaw().exportNames();
    std::vector<std::string> expected = expectedExports;
    std::ranges::sort(names);
    std::ranges::sort(expected);
    EXPECT_EQ(names, expected);

    for (const std::string& name : expected) EXPECT_NO_THROW(tavimeroRaw().exportOf<void()>(name.c_str())) << name;
    for (const char* hook : {"JNI_OnLoad", "JNI_OnUnload"})
        EXPECT_EQ(GetProcAddress(tavimeroRaw().module(), hook), nullptr) << hook;
}

TEST(Library, MissingExportFailsNamingIt) {
    const std::string missing = "Java_orvanel_tavimero_photo_platform_Nowhere_nothing";
    try {
        tavimeroRaw().exportOf<void()>(missing.c_str());
        FAIL() << "a missing export was found";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "tavimeroraw.dll has no export " + missing);
    }
}

}  // namespace

}  // namespace tavimero::testing
