// Copies of what the JVM hands in: taken at once with one region copy, never pinned
// or held past the call.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavimero {

// A call-owned copy of a Java byte array that is never cleared first: the one region copy
// writes every byte, so the pages are touched once. An empty array has no storage.
struct ByteCopy {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
};

// The whole content of a Java byte array as a ByteCopy; none for a null array.
std::optional<ByteCopy> takeByteArray(JNIEnv* env, jbyteArray array);

// The whole content of a Java int array in a call-owned buffer; none for a null array.
std::optional<std::vector<jint>> copyIntArray(JNIEnv* env, jintArray array);

// The characters of a Java string, released before this returns. A null string gives
// the empty string; none when the JVM cannot hand out the characters.
std::optional<std::wstring> copyString(JNIEnv* env, jstring text);

}  // namespace tavimero
