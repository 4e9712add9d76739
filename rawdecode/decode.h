// RawDecoder.decode's work, apart from its export so that tests can hold its two ways of
// developing a half-size picture to the same pixels.
#pragma once

#include <jni.h>

namespace tavimero {

enum class Development {
    libRawChain,         // dcraw_process and LibRaw's working image, always
    onePassWhereItFits,  // the mosaic read straight into the preview when LibRaw's half-size chain allows
};

// The PixelArray of the file at the size limit, or null. `onePass`, when given, tells
// whether the picture was made in one pass from the mosaic.
jintArray decode(JNIEnv* env, jbyteArray file, jint sizeLimit, Development development, bool* onePass = nullptr);

}  // namespace tavimero
