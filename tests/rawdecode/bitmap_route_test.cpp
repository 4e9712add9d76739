// RawDecoder.decode reads LibRaw's working image where it lies instead of having LibRaw
// copy it into a bitmap first. Its pixels must stay those of the bitmap route: LibRaw's own
// dcraw_make_mem_image, which applies the output curve and the orientation, reduced by the
// same box filter. Every orientation on a textured scene whose sides leave remainders, and
// the camera files and the regression corpus, at full size, through the table, and reduced.
#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "develop_parameters.h"
#include "dng_writer.h"
#include "exports_under_test.h"
#include "fake_jvm.h"
#include "pixel_fill.h"
#include "preview_size.h"
#include "processed_image.h"

namespace tavimero::testing {
namespace {

// The decode as it was made through LibRaw's bitmap: the header, then the pixels.
std::optional<std::vector<jint>> throughLibRawsBitmap(const std::vector<std::uint8_t>& file, int limit) {
    auto processor = std::make_unique<LibRaw>(0);
    if (processor->open_buffer(file.data(), file.size()) != LIBRAW_SUCCESS) return std::nullopt;
    const libraw_image_sizes_t& sizes = processor->imgdata.sizes;
    const bool turned = (sizes.flip & 4) != 0;
    const int fullWidth = turned ? sizes.height : sizes.width, fullHeight = turned ? sizes.width : sizes.height;
    setDevelopParameters(processor->imgdata.params, developAtHalfSize(fullWidth, fullHeight, limit));
    if (processor->unpack() != LIBRAW_SUCCESS || processor->dcraw_process() != LIBRAW_SUCCESS) return std::nullopt;
    int error = 0;
    const ProcessedImage bitmap(processor->dcraw_make_mem_image(&error));
    if (!bitmap || bitmap->colors != 3 || bitmap->bits != 16) return std::nullopt;
    const int factor = reductionFactor(bitmap->width, bitmap->height, limit);
    const PreviewSize out = reducedSize(bitmap->width, bitmap->height, factor);
    const std::size_t pixels = static_cast<std::size_t>(out.width) * out.height;
    std::vector<jint> result{out.width, out.height, fullWidth, fullHeight};
    result.resize(4 + pixels);
    fillPixels({reinterpret_cast<const std::uint16_t*>(bitmap->data), bitmap->width, bitmap->height}, factor, out.width,
               out.height, std::span(result.data() + 4, pixels));
    return result;
}

// Both routes on one file at each limit; a file that decode refuses is not developed again.
void expectSamePixels(const std::vector<std::uint8_t>& file, std::initializer_list<int> limits) {
    for (const int limit : limits) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        FakeJvm jvm;
        const jobject result = exportsUnderTest().decode(jvm.env(), nullptr, jvm.byteArray(file), limit);
        if (result == nullptr) continue;
        const auto expected = throughLibRawsBitmap(file, limit);
        ASSERT_TRUE(expected.has_value());
        const auto pixels = jvm.ints(result);
        ASSERT_TRUE(pixels.has_value());
        EXPECT_EQ(*pixels, *expected);
    }
}

TEST(BitmapRoute, EveryOrientationGivesTheBitmapsPixels) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        fixture::DngOptions options;
        options.width = 70;  // halved to 35 x 23, which factors 2 and 3 do not divide
        options.height = 46;
        options.orientation = orientation;
        options.scene = [](int x, int y) {
            return fixture::LinearRgb{(x * 7 % 13) / 13.0, (y * 5 % 11) / 11.0, ((x + 2 * y) % 9) / 9.0};
        };
        // Full size through the table, reduced at full size, half size reduced by 2, by 3
        // and down to a single pixel.
        expectSamePixels(fixture::writeDng(options), {0, 1000, 40, 16, 11, 1});
    }
}

TEST(BitmapRoute, CameraFilesAndTheRegressionCorpusGiveTheBitmapsPixels) {
    for (const char* folder : {TAVIMERO_SAMPLES_DIR, TAVIMERO_REGRESSION_CORPUS}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() == ".md") continue;
            SCOPED_TRACE(entry.path().string());
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            expectSamePixels(file, {0, 1000, 300, 1});
        }
    }
}

}  // namespace
}  // namespace tavimero::testing
