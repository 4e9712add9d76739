// Results handed to the JVM: new Java arrays and strings, filled from native buffers
// with region writes. Each returns null when the JVM cannot create the object, and the
// JVM's out-of-memory error then stays pending for the caller.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tavimero {

// New, zero-filled arrays; also null, with nothing pending, for a length that a Java
// array cannot have.
jintArray newIntArray(JNIEnv* env, std::size_t length);
jbyteArray newByteArray(JNIEnv* env, std::size_t length);
jfloatArray newFloatArray(JNIEnv* env, std::size_t length);

// New arrays holding a copy of the data, written with one region write.
jbyteArray byteArrayOf(JNIEnv* env, std::span<const std::uint8_t> data);
jfloatArray floatArrayOf(JNIEnv* env, std::span<const float> data);

// A new Java string from UTF-16 text.
jstring newString(JNIEnv* env, std::wstring_view text);
// The same from UTF-16 code units, handed to the JVM as they are, without a copy.
jstring newString(JNIEnv* env, std::u16string_view text);

}  // namespace tavimero
