// The road of a captured photo end to end: real RAW files on the fake camera, "added" events
// from its own thread while the consumer works, and previews that equal a direct decode of
// the same files in the same process.
#include <gtest/gtest.h>

#include <set>

#include "capture_road.h"
#include "wpd_exports.h"

namespace tavimero::testing {

namespace {

using Road = TetherTest;

TEST_F(Road, EveryCaptureArrivesOnceWithItsNameBytesAndPreview) {
    const std::vector<Capture> captures = roadCaptures();
    ASSERT_FALSE(captures.empty());
    if (captures.size() == 1) std::printf("no camera samples: the generated file only\n");
    const auto arrivals = runRoad(jvm, captures, std::chrono::milliseconds(30));
    ASSERT_TRUE(arrivals.has_value());
    ASSERT_EQ(arrivals->size(), captures.size());
    std::set<std::u16string> seen;
    for (const Arrival& arrival : *arrivals) {
        EXPECT_TRUE(seen.insert(arrival.objectId).second) << "twice: " << narrow(arrival.objectId);
        const std::size_t index = std::stoul(narrow(arrival.objectId.substr(1))) - 1000;
        ASSERT_LT(index, captures.size());
        const Capture& capture = captures[index];
        const std::string file(capture.fileName.begin(), capture.fileName.end());
        EXPECT_EQ(arrival.name, std::u16string(capture.fileName.begin(), capture.fileName.end())) << file;
        EXPECT_TRUE(arrival.downloaded == *capture.bytes) << file << ": the contents differ";
        EXPECT_EQ(arrival.preview, decodePreview(jvm, *capture.bytes, previewLimit)) << file;
        EXPECT_EQ(arrival.jpeg, embeddedJpeg(jvm, *capture.bytes)) << file;
    }
    EXPECT_TRUE(arrivals->front().preview.has_value()) << "the generated DNG develops";
    EXPECT_TRUE(arrivals->front().jpeg.has_value()) << "and has a camera preview";
}

}  // namespace

}  // namespace tavimero::testing
