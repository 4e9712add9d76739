// RawDecoder.embeddedJpeg on files whose preview LibRaw gives an Exif header of its own:
// the header carries the file's GPS references and nothing else of the process, on both
// targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dng_writer.h"
#include "exports_under_test.h"
#include "fake_jvm.h"
#include "inserted_exif.h"

namespace tavimero::testing {
namespace {

enum GpsTag { latitudeRef = 1, longitudeRef = 3, dateStamp = 29 };

TEST(EmbeddedJpeg, InsertedExifHeaderHoldsExactlyTheFilesGpsReferences) {
    struct Case {
        std::string latitude, longitude;  // as the file writes them
        std::string expectedLatitude, expectedLongitude;
    };
    const Case cases[] = {
        {"N", "E", "N", "E"},
        {"S", "W", "S", "W"},
        {"X", "e", "", ""},  // letters that the tags do not allow
        {"", "", "", ""},
        {"North", "West", "N", "W"},  // LibRaw keeps the first letter
    };
    FakeJvm jvm;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latitude + " " + c.longitude);
        fixture::DngOptions options;
        options.preview = fixture::PreviewKind::Jpeg;
        options.gps = fixture::GpsPosition{.latitudeRef = c.latitude, .longitudeRef = c.longitude};
        const jbyteArray file = jvm.byteArray(fixture::writeDng(options));
        const auto first = jvm.bytes(exportsUnderTest().embeddedJpeg(jvm.env(), nullptr, file));
        const auto second = jvm.bytes(exportsUnderTest().embeddedJpeg(jvm.env(), nullptr, file));
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first, second) << "the same file gives the same bytes";
        const auto texts = exifGpsTexts(*first);
        ASSERT_TRUE(texts.has_value()) << "an Exif header with a GPS IFD";
        EXPECT_EQ(texts->at(latitudeRef), c.expectedLatitude);
        EXPECT_EQ(texts->at(longitudeRef), c.expectedLongitude);
        EXPECT_EQ(texts->at(dateStamp), options.gps->dateStamp);
    }
    EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavimero::testing
