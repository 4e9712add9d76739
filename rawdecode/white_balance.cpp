// RawDecoder.whiteBalance: the camera's as-shot white-balance multipliers and its colour
// matrix, read from the file's metadata alone.
#include <jni.h>

#include <array>
#include <cmath>

#include "guarded.h"
#include "jni_output.h"
#include "raw_file.h"

namespace tavimero {

namespace {

// Red, green and blue multipliers, then the XYZ-to-camera matrix row by row.
using CameraColour = std::array<float, 12>;

bool hasAsShotBalance(const libraw_colordata_t& colour) {
    // Only a value that compares at or below zero fails: a NaN passes.
    for (int c = 0; c < 3; ++c)
        if (colour.cam_mul[c] <= 0) return false;
    return true;
}

CameraColour gather(const libraw_colordata_t& colour) {
    CameraColour values{colour.cam_mul[0], colour.cam_mul[1], colour.cam_mul[2]};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) values[3 + row * 3 + column] = colour.cam_xyz[row][column];
    return values;
}

bool hasMatrix(const CameraColour& values) {
    double sum = 0.0;
    for (int i = 3; i < 12; ++i) sum += static_cast<double>(std::fabs(values[i]));
    return !(1e-6 > sum);  // LibRaw leaves the matrix all zero for a camera it does not know; a NaN sum passes
}

jfloatArray whiteBalance(JNIEnv* env, jbyteArray file) {
    RawFile raw;
    if (!raw.open(env, file)) return nullptr;
    const libraw_colordata_t& colour = raw.processor().imgdata.color;
    if (!hasAsShotBalance(colour)) return nullptr;
    const CameraColour values = gather(colour);
    if (!hasMatrix(values)) return nullptr;
    return floatArrayOf(env, values);
}

}  // namespace

}  // namespace tavimero

extern "C" JNIEXPORT jfloatArray JNICALL Java_orvanel_tavimero_photo_platform_RawDecoder_whiteBalance(JNIEnv* env, jclass,
                                                                                                      jbyteArray file) {
    return tavimero::guarded<jfloatArray>(nullptr, [&] { return tavimero::whiteBalance(env, file); });
}
