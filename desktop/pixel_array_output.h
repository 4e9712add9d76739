// The PixelArray that wicDecode and videoFrame hand to the JVM: width and height of the
// picture, a pair that each call defines, then width × height pixels 0xFFRRGGBB row by row.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace tavimero {

inline constexpr std::size_t pixelArrayHeaderEntries = 4;

struct PixelArrayHeader {
    jint width;
    jint height;
    jint first;   // the frame's width for wicDecode, the duration in milliseconds for videoFrame
    jint second;  // the frame's height for wicDecode, the rotation in degrees for videoFrame
};

// The word with its top byte set: the alpha of a BGRA pixel, or the meaningless fourth
// byte of an RGB32 one.
constexpr jint opaque(std::uint32_t word) { return static_cast<jint>(word | 0xFF000000u); }

void makeOpaque(std::span<jint> pixels);

// A new Java int array holding the header and the pixels, one region write each; null when
// the JVM cannot create it (its out-of-memory error stays pending) or no Java array can be
// that long.
jintArray pixelArrayOf(JNIEnv* env, const PixelArrayHeader& header, std::span<const jint> pixels);

}  // namespace tavimero
