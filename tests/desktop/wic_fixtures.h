// The image files that the WIC tests decode, each written once, on first use, into a
// temporary folder that goes with the process; and the export called as the JVM calls it.
#pragma once

#include <jni.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "fake_jvm.h"

namespace tavimero::testing {

inline constexpr std::uint8_t grayLevel = 0x80;

const std::filesystem::path& gray6000x4000Png();  // every pixel grayLevel
const std::filesystem::path& strip10000x1Png();   // every pixel grayLevel
const std::filesystem::path& gradient30x20Png();  // colours and alpha vary across it
const std::filesystem::path& exactPixelLimitPng();  // 20000 × 20000, black and white rows
const std::filesystem::path& overPixelLimitPng();   // 20000 × 20001, black and white rows
const std::filesystem::path& textFile();
const std::filesystem::path& emptyFile();
const std::filesystem::path& missingFile();
const std::filesystem::path& fixtureFolder();

// Wherever a test needs a file of its own.
std::filesystem::path freshPath(const std::wstring& name);

// The pixels of gradient30x20Png, 0xAARRGGBB.
std::vector<std::uint32_t> gradientPixels();

// WindowsNative.wicDecode with the path as a Java string (null for a null path).
jintArray callWicDecode(FakeJvm& jvm, const std::filesystem::path* file, jint sizeLimit);
inline jintArray callWicDecode(FakeJvm& jvm, const std::filesystem::path& file, jint sizeLimit) {
    return callWicDecode(jvm, &file, sizeLimit);
}

}  // namespace tavimero::testing
