// What a call leaves behind and what it asks of WIC: the file free to go the moment the
// call returns, no WIC object still referenced, and a Fant scaler exactly when the picture
// has to shrink. Wine's scaler picks nearest pixels whatever it is asked, so the
// interpolation is checked on the call itself.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "library.h"
#include "wic_export_test.h"
#include "wic_factory_probe.h"
#include "wic_test_name.h"

namespace tavimero::testing {

namespace {

struct Size {
    UINT width;
    UINT height;
};

struct CallCase {
    const char* name;
    const std::filesystem::path& (*file)();
    jint sizeLimit;
    bool decodes;
    std::optional<Size> scaledTo;
};

std::ostream& operator<<(std::ostream& out, const CallCase& c) { return out << c.name; }

class WicDecodeCall : public WicExportTest, public ::testing::WithParamInterface<CallCase> {};

TEST_P(WicDecodeCall, LeavesTheFileFreeAndNoWicObjectHeld) {
    const CallCase& c = GetParam();
    // A copy of its own, so that deleting it leaves the shared image to the other tests.
    const std::filesystem::path file = freshPath(L"to-delete");
    std::filesystem::copy_file(c.file(), file);
    {
        const WicFactoryProbe probe(tavimeroRaw().module());
        EXPECT_EQ(decode(file, c.sizeLimit).has_value(), c.decodes);

        const std::vector<FactoryRequest> requests = probe.factoryRequests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_TRUE(requests[0].clsid == CLSID_WICImagingFactory2);
        EXPECT_TRUE(requests[0].iid == IID_IWICImagingFactory);
        EXPECT_EQ(requests[0].context, static_cast<DWORD>(CLSCTX_INPROC_SERVER));
        // The factory and its scalers, whoever holds them: the library, or a converter or
        // decoder of WIC's that the library forgot to release.
        EXPECT_EQ(probe.liveObjects(), 0) << "WIC objects still referenced after the call";

        const std::vector<ScalerSetUp> setUps = probe.scalerSetUps();
        if (!c.scaledTo) {
            EXPECT_TRUE(setUps.empty()) << "a scaler set up for a picture that keeps its size";
        } else {
            ASSERT_EQ(setUps.size(), 1u);
            EXPECT_TRUE(setUps[0].source);
            EXPECT_EQ(setUps[0].width, c.scaledTo->width);
            EXPECT_EQ(setUps[0].height, c.scaledTo->height);
            EXPECT_EQ(setUps[0].mode, WICBitmapInterpolationModeFant);
        }
    }
    // Any reference still held to the decoder, its frame or what reads from them keeps the
    // file open, and then it cannot be deleted.
    EXPECT_TRUE(DeleteFileW(file.c_str())) << "error " << GetLastError();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WicDecodeCall,
    ::testing::Values(CallCase{"decoded at full size", gradient30x20Png, 0, true, std::nullopt},
                      CallCase{"limit equal to the longer side", gradient30x20Png, 30, true, std::nullopt},
                      CallCase{"scaled", gray6000x4000Png, 1000, true, Size{1000, 667}},
                      CallCase{"scaled to one row", strip10000x1Png, 100, true, Size{100, 1}},
                      CallCase{"refused over the pixel limit", overPixelLimitPng, 100, false, std::nullopt},
                      CallCase{"not an image", textFile, 100, false, std::nullopt}),
    [](const ::testing::TestParamInfo<CallCase>& info) { return testName(info.param.name); });

}  // namespace

}  // namespace tavimero::testing
