// The RawDecoder exports of the loaded library, and the generated fixtures by name.
#pragma once

#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

#include "library.h"

namespace tavimero::testing {

using DecodeExport = jintArray JNICALL(JNIEnv*, jclass, jbyteArray, jint);
using EmbeddedJpegExport = jbyteArray JNICALL(JNIEnv*, jclass, jbyteArray);
using WhiteBalanceExport = jfloatArray JNICALL(JNIEnv*, jclass, jbyteArray);

inline DecodeExport* decodeExport() {
    return tavimeroRaw().exportOf<DecodeExport>("Java_orvanel_tavimero_photo_platform_RawDecoder_decode");
}
inline EmbeddedJpegExport* embeddedJpegExport() {
    return tavimeroRaw().exportOf<EmbeddedJpegExport>("Java_orvanel_tavimero_photo_platform_RawDecoder_embeddedJpeg");
}
inline WhiteBalanceExport* whiteBalanceExport() {
    return tavimeroRaw().exportOf<WhiteBalanceExport>("Java_orvanel_tavimero_photo_platform_RawDecoder_whiteBalance");
}

// The bytes of a generated fixture (the same set that the host tests read).
std::vector<std::uint8_t> fixture(const std::string& name);

}  // namespace tavimero::testing
