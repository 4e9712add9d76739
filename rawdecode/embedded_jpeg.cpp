// RawDecoder.embeddedJpeg: the JPEG preview that the camera stored in the RAW file, as
// LibRaw's in-memory preview holds it. The raw image data is never decoded.
#include <jni.h>

#include <span>

#include "guarded.h"
#include "jni_output.h"
#include "raw_file.h"

namespace tavimero {

namespace {

jbyteArray embeddedJpeg(JNIEnv* env, jbyteArray file) {
    RawFile raw;
    if (!raw.open(env, file)) return nullptr;
    if (!raw.previewWithinPixelBudget()) return nullptr;
    LibRaw& processor = raw.processor();
    if (processor.unpack_thumb() != LIBRAW_SUCCESS) return nullptr;
    int error = 0;
    const ProcessedImage preview(processor.dcraw_make_mem_thumb(&error));
    if (!preview || preview->type != LIBRAW_IMAGE_JPEG || preview->data_size == 0) return nullptr;
    return byteArrayOf(env, std::span(preview->data, preview->data_size));
}

}  // namespace

}  // namespace tavimero

extern "C" JNIEXPORT jbyteArray JNICALL Java_orvanel_tavimero_photo_platform_RawDecoder_embeddedJpeg(JNIEnv* env, jclass,
                                                                                                     jbyteArray file) {
    return tavimero::guarded<jbyteArray>(nullptr, [&] { return tavimero::embeddedJpeg(env, file); });
}
