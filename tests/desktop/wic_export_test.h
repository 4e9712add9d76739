// Tests that call WindowsNative.wicDecode through a fake JVM, which must see no JNI
// misuse in any of them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fake_jvm.h"
#include "pixel_array.h"
#include "wic_fixtures.h"

namespace tavimero::testing {

class WicExportTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
        EXPECT_EQ(jvm.liveStringChars(), 0);
    }

    // None for a null result, which must leave no exception pending.
    std::optional<PixelArray> decode(const std::filesystem::path& file, jint sizeLimit) {
        const jintArray result = callWicDecode(jvm, file, sizeLimit);
        if (result == nullptr) {
            EXPECT_FALSE(jvm.exceptionPending()) << jvm.pendingException();
            return std::nullopt;
        }
        EXPECT_EQ(jvm.regionWrites(result), 2) << "the header and the pixels, one region write each";
        const std::optional<std::vector<jint>> entries = jvm.ints(result);
        if (!entries) {
            ADD_FAILURE() << "the result is not an int array";
            return std::nullopt;
        }
        return pixelArrayOf(*entries);
    }

    FakeJvm jvm;
};

}  // namespace tavimero::testing
