#include "jni_input.h"

namespace tavimero {

std::optional<ByteCopy> takeByteArray(JNIEnv* env, jbyteArray array) {
    if (array == nullptr) return std::nullopt;
    const jsize length = env->GetArrayLength(array);
    ByteCopy copy;
    if (length > 0) {
        copy.data = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(length));
        copy.size = static_cast<std::size_t>(length);
        env->GetByteArrayRegion(array, 0, length, reinterpret_cast<jbyte*>(copy.data.get()));
    }
    return copy;
}

std::optional<std::vector<jint>> copyIntArray(JNIEnv* env, jintArray array) {
    if (array == nullptr) return std::nullopt;
    const jsize length = env->GetArrayLength(array);
    std::vector<jint> copy(static_cast<std::size_t>(length));
    if (length > 0) env->GetIntArrayRegion(array, 0, length, copy.data());
    return copy;
}

std::optional<std::wstring> copyString(JNIEnv* env, jstring text) {
    if (text == nullptr) return std::wstring();
    const jsize length = env->GetStringLength(text);
    const jchar* chars = env->GetStringChars(text, nullptr);
    if (chars == nullptr) return std::nullopt;
    std::optional<std::wstring> copy;
    try {
        copy.emplace(chars, chars + length);
    } catch (...) {
        env->ReleaseStringChars(text, chars);
        throw;
    }
    env->ReleaseStringChars(text, chars);
    return copy;
}

}  // namespace tavimero
