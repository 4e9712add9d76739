// libFuzzer target over the three RawDecoder calls, through the test JNI environment:
// any input must give null or a well-formed result, with no sanitizer report and no leak.
// Inputs up to 8 KiB are also developed at full size (demosaicing); larger ones only at a
// size limit, which mostly develops at half size: a full-size development of the up to
// 1024 pixels a byte that the budget admits takes seconds in this unoptimised build.
#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "fake_jvm.h"
#include "raw_calls.h"

extern "C" {
jintArray Java_orvanel_tavimero_photo_platform_RawDecoder_decode(JNIEnv*, jclass, jbyteArray, jint);
jbyteArray Java_orvanel_tavimero_photo_platform_RawDecoder_embeddedJpeg(JNIEnv*, jclass, jbyteArray);
jfloatArray Java_orvanel_tavimero_photo_platform_RawDecoder_whiteBalance(JNIEnv*, jclass, jbyteArray);
}

namespace {

const tavimero::testing::RawExports linkedExports{Java_orvanel_tavimero_photo_platform_RawDecoder_decode,
                                                  Java_orvanel_tavimero_photo_platform_RawDecoder_embeddedJpeg,
                                                  Java_orvanel_tavimero_photo_platform_RawDecoder_whiteBalance};

void expectValid(const char* call, const std::string& problem) {
    if (problem.empty()) return;
    std::fprintf(stderr, "%s: %s\n", call, problem.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tavimero::testing::FakeJvm jvm;
    const jbyteArray file = jvm.byteArray(std::span(data, size));
    for (const auto& call : tavimero::testing::rawCalls()) {
        const bool fullSize = std::string(call.name) == "decode at full size";
        if (fullSize && size > 8 * 1024) continue;
        expectValid(call.name, call.run(linkedExports, jvm, file));
    }
    if (!jvm.violations().empty()) {
        std::fprintf(stderr, "JNI misuse: %s\n", jvm.violations().front().c_str());
        std::abort();
    }
    return 0;
}
