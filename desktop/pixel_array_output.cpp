/*
 * Forces alpha on in a caller's pixels and packs header and pixels into one new Java array, pixels
 * starting at entry 4.
 */
#include "pixel_array_output.h"

#include "jni_output.h"

namespace tavimero {

void makeOpaque(std::span<jint> pixels) {
    for (jint& pixel : pixels) pixel = opaque(static_cast<std::uint32_t>(pixel));
}

jintArray pixelArrayOf(JNIEnv* env, const PixelArrayHeader& header, std::span<const jint> pixels) {
    jintArray array = newIntArray(env, pixelArrayHeaderEntries + pixels.size());
    if (array == nullptr) return nullptr;
    const jint entries[pixelArrayHeaderEntries] = {header.width, header.height, header.first, header.second};
    env->SetIntArrayRegion(array, 0, pixelArrayHeaderEntries, entries);
    // An empty picture leaves just the four header entries, and no pixel pointer is passed to JNI.
    if (!pixels.empty())
        env->SetIntArrayRegion(array, pixelArrayHeaderEntries, static_cast<jsize>(pixels.size()), pixels.data());
    return array;
}

}  // namespace tavimero
