// The three RawDecoder calls on one file, each result checked for what a caller may rely
// on: null, or a well-formed result. Shared by the hostile-file regressions and the fuzzer.
#pragma once

#include <jni.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fake_jvm.h"

namespace tavimero::testing {

// The exports, linked in on the host or looked up in the loaded DLL.
struct RawExports {
    jintArray(JNICALL* decode)(JNIEnv*, jclass, jbyteArray, jint);
    jbyteArray(JNICALL* embeddedJpeg)(JNIEnv*, jclass, jbyteArray);
    jfloatArray(JNICALL* whiteBalance)(JNIEnv*, jclass, jbyteArray);
};

// What a call gave: the result array's contents (none for null) and what is wrong with
// them, empty when the result is null or well-formed.
struct RawResult {
    std::optional<std::vector<std::uint8_t>> bytes;
    std::string problem;
};

struct RawCall {
    const char* name;
    RawResult (*run)(const RawExports& exports, FakeJvm& jvm, jbyteArray file);
};

template <typename T>
std::optional<std::vector<std::uint8_t>> bytesOf(const std::optional<std::vector<T>>& items) {
    if (!items) return std::nullopt;
    std::vector<std::uint8_t> bytes(items->size() * sizeof(T));
    if (!bytes.empty()) std::memcpy(bytes.data(), items->data(), bytes.size());
    return bytes;
}

inline std::string checkPixels(const std::optional<std::vector<jint>>& pixels) {
    if (!pixels || pixels->size() < 4) return "a pixel array without its header";
    const std::int64_t width = (*pixels)[0], height = (*pixels)[1];
    if (width < 1 || height < 1 || static_cast<std::int64_t>(pixels->size()) != width * height + 4)
        return "a pixel array whose length is not width x height + 4";
    for (std::size_t i = 4; i < pixels->size(); ++i)
        if (static_cast<std::uint32_t>((*pixels)[i]) >> 24 != 0xFF) return "a pixel that is not opaque";
    return {};
}

inline std::string checkPixels(FakeJvm& jvm, jintArray result) {
    return result == nullptr ? std::string() : checkPixels(jvm.ints(result));
}

inline RawResult decodeAt(const RawExports& exports, FakeJvm& jvm, jbyteArray file, jint limit) {
    const jintArray result = exports.decode(jvm.env(), nullptr, file, limit);
    if (result == nullptr) return {};
    const auto pixels = jvm.ints(result);
    return {bytesOf(pixels), checkPixels(pixels)};
}

inline RawResult embeddedJpegOf(const RawExports& exports, FakeJvm& jvm, jbyteArray file) {
    const jbyteArray jpeg = exports.embeddedJpeg(jvm.env(), nullptr, file);
    if (jpeg == nullptr) return {};
    const auto bytes = jvm.bytes(jpeg);
    if (!bytes || bytes->size() < 2 || (*bytes)[0] != 0xFF || (*bytes)[1] != 0xD8)
        return {bytes, "a preview that does not start with a JPEG start-of-image marker"};
    return {bytes, {}};
}

inline RawResult whiteBalanceOf(const RawExports& exports, FakeJvm& jvm, jbyteArray file) {
    const jfloatArray colour = exports.whiteBalance(jvm.env(), nullptr, file);
    if (colour == nullptr) return {};
    const auto values = jvm.floats(colour);
    if (!values || values->size() != 12) return {bytesOf(values), "camera colour data that is not 12 floats"};
    for (int c = 0; c < 3; ++c)
        if ((*values)[c] <= 0) return {bytesOf(values), "a white-balance multiplier at or below 0"};
    return {bytesOf(values), {}};
}

inline constexpr const char* fullSizeDecode = "decode at full size";
inline constexpr jint reducedDecodeLimit = 300;  // the limit of the second decode

inline const std::vector<RawCall>& rawCalls() {
    static const std::vector<RawCall> calls = {
        {fullSizeDecode,
         [](const RawExports& exports, FakeJvm& jvm, jbyteArray file) { return decodeAt(exports, jvm, file, 0); }},
        {"decode at limit 300",
         [](const RawExports& exports, FakeJvm& jvm, jbyteArray file) { return decodeAt(exports, jvm, file, reducedDecodeLimit); }},
        {"embeddedJpeg", embeddedJpegOf},
        {"whiteBalance", whiteBalanceOf},
    };
    return calls;
}

// The files of those folders that exist, in name order, without their Markdown notes.
inline std::vector<std::filesystem::path> filesIn(std::initializer_list<std::filesystem::path> folders) {
    std::vector<std::filesystem::path> files;
    for (const auto& folder : folders) {
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().extension() != ".md") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

inline std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tavimero::testing
