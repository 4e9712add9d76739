#include "jni_output.h"

#include <limits>
#include <vector>

namespace tavimero {

namespace {

bool fitsJavaArray(std::size_t length) {
    return length <= static_cast<std::size_t>(std::numeric_limits<jsize>::max());
}

}  // namespace

jintArray newIntArray(JNIEnv* env, std::size_t length) {
    return fitsJavaArray(length) ? env->NewIntArray(static_cast<jsize>(length)) : nullptr;
}

jbyteArray newByteArray(JNIEnv* env, std::size_t length) {
    return fitsJavaArray(length) ? env->NewByteArray(static_cast<jsize>(length)) : nullptr;
}

jfloatArray newFloatArray(JNIEnv* env, std::size_t length) {
    return fitsJavaArray(length) ? env->NewFloatArray(static_cast<jsize>(length)) : nullptr;
}

jbyteArray byteArrayOf(JNIEnv* env, std::span<const std::uint8_t> data) {
    jbyteArray array = newByteArray(env, data.size());
    if (array != nullptr && !data.empty())
        env->SetByteArrayRegion(array, 0, static_cast<jsize>(data.size()),
                                reinterpret_cast<const jbyte*>(data.data()));
    return array;
}

jfloatArray floatArrayOf(JNIEnv* env, std::span<const float> data) {
    jfloatArray array = newFloatArray(env, data.size());
    if (array != nullptr && !data.empty())
        env->SetFloatArrayRegion(array, 0, static_cast<jsize>(data.size()), data.data());
    return array;
}

jstring newString(JNIEnv* env, std::wstring_view text) {
    if (!fitsJavaArray(text.size())) return nullptr;
    // wchar_t is UTF-16 on Windows; elsewhere the units are narrowed one by one.
    std::vector<jchar> units(text.begin(), text.end());
    return env->NewString(units.data(), static_cast<jsize>(units.size()));
}

jstring newString(JNIEnv* env, std::u16string_view text) {
    static_assert(sizeof(char16_t) == sizeof(jchar));
    if (!fitsJavaArray(text.size())) return nullptr;
    return env->NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size()));
}

}  // namespace tavimero
