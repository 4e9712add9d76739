// The RawDecoder exports that the tests shared by both targets call: looked up in the
// loaded DLL under Wine, linked in on the host.
#pragma once

#include <jni.h>

#include "raw_calls.h"

#ifdef _WIN32
#include "raw_exports.h"
#else
extern "C" {
jintArray Java_orvanel_tavimero_photo_platform_RawDecoder_decode(JNIEnv*, jclass, jbyteArray, jint);
jbyteArray Java_orvanel_tavimero_photo_platform_RawDecoder_embeddedJpeg(JNIEnv*, jclass, jbyteArray);
jfloatArray Java_orvanel_tavimero_photo_platform_RawDecoder_whiteBalance(JNIEnv*, jclass, jbyteArray);
}
#endif

namespace tavimero::testing {

inline const RawExports& exportsUnderTest() {
#ifdef _WIN32
    static const RawExports exports{decodeExport(), embeddedJpegExport(), whiteBalanceExport()};
#else
    static const RawExports exports{Java_orvanel_tavimero_photo_platform_RawDecoder_decode,
                                    Java_orvanel_tavimero_photo_platform_RawDecoder_embeddedJpeg,
                                    Java_orvanel_tavimero_photo_platform_RawDecoder_whiteBalance};
#endif
    return exports;
}

}  // namespace tavimero::testing
