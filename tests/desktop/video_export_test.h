// Tests that call WindowsNative.videoFrame through a fake JVM, which must see no JNI misuse
// in any of them.
#pragma once

#include <jni.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fake_jvm.h"
#include "library.h"
#include "pixel_array.h"

namespace tavimero::testing {

// A poster frame as the JVM receives it.
struct Poster {
    jint width = 0;
    jint height = 0;
    jint milliseconds = 0;
    jint rotation = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, row by row
};

class VideoExportTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(jvm.violations(), std::vector<std::string>{});
        EXPECT_EQ(jvm.liveStringChars(), 0);
    }

    // The export with the path as a Java string (null for a null path).
    jintArray call(const std::filesystem::path* file, jint sizeLimit) {
        using VideoFrame = jintArray JNICALL(JNIEnv*, jclass, jstring, jint);
        static VideoFrame* const videoFrame =
            tavimeroRaw().exportOf<VideoFrame>("Java_orvanel_tavimero_photo_platform_WindowsNative_videoFrame");
        jstring path = nullptr;
        if (file != nullptr) {
            const std::wstring& name = file->native();
            path = jvm.string(std::u16string(name.begin(), name.end()));
        }
        return videoFrame(jvm.env(), nullptr, path, sizeLimit);
    }

    // None for a null result, which must leave no exception pending unless the JVM was
    // made to run out of memory.
    std::optional<Poster> poster(const std::filesystem::path* file, jint sizeLimit) {
        const jintArray result = call(file, sizeLimit);
        if (result == nullptr) {
            EXPECT_EQ(jvm.pendingException(), outOfMemory ? "java/lang/OutOfMemoryError" : "");
            jvm.clearException();
            return std::nullopt;
        }
        const std::optional<std::vector<jint>> entries = jvm.ints(result);
        if (!entries) {
            ADD_FAILURE() << "the result is not an int array";
            return std::nullopt;
        }
        const std::optional<PixelArray> array = pixelArrayOf(*entries);
        if (!array) return std::nullopt;
        return Poster{array->width, array->height, array->frameWidth, array->frameHeight, array->pixels};
    }
    std::optional<Poster> poster(const std::filesystem::path& file, jint sizeLimit) { return poster(&file, sizeLimit); }

    FakeJvm jvm;
    bool outOfMemory = false;  // the JVM refuses the next array
};

}  // namespace tavimero::testing
