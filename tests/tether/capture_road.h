// The road of a captured photo, as the application walks it: the fake camera holds RAW files
// and fires "added" for each from its own thread, `interval` apart, while a consumer does what
// the JVM side does with the library's exports: deviceIds, describe, open, nextEvent,
// objectName, download, embeddedJpeg, decode at the preview size, close.
#pragma once

#include <jni.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_jvm.h"

namespace tavimero::testing {

struct Capture {
    std::wstring fileName;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

struct Arrival {
    std::u16string objectId;
    std::optional<std::u16string> name;
    std::vector<std::uint8_t> downloaded;
    std::optional<std::vector<std::uint8_t>> jpeg;
    std::optional<std::vector<jint>> preview;
    double eventToPreviewMs = 0;  // from the event leaving the camera to the preview's return
    double downloadMs = 0;
    double decodeMs = 0;
};

inline constexpr jint previewLimit = 1000;

// The generated 24-megapixel DNG, then the camera files of the raw-samples folder (named by
// TAVIMERO_RAW_SAMPLES, else ../shared/raw-samples) when it is there.
std::vector<Capture> roadCaptures(bool withSamples = true);

// Runs the road for the captures; `arrived` sees each arrival as it is complete. Null when the
// road broke off (the failing step is reported through gtest-free text on standard error).
std::optional<std::vector<Arrival>> runRoad(FakeJvm& jvm, const std::vector<Capture>& captures,
                                            std::chrono::milliseconds interval,
                                            const std::function<void(const Arrival&)>& arrived = {});

// The RawDecoder exports on bytes held natively.
std::optional<std::vector<jint>> decodePreview(FakeJvm& jvm, const std::vector<std::uint8_t>& file, jint limit);
// The same on a Java array the JVM holds already: what a timing of decode alone measures.
jintArray decodePreview(FakeJvm& jvm, jbyteArray file, jint limit);
std::optional<std::vector<std::uint8_t>> embeddedJpeg(FakeJvm& jvm, const std::vector<std::uint8_t>& file);

}  // namespace tavimero::testing
