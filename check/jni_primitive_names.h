// The names that a primitive element type gives to JNI's array functions and array classes,
// for the notes of our JNI environments (the field check's and the tests').
#pragma once

#include <jni.h>

namespace tavimero::jni {

template <typename T>
struct PrimitiveNames;
template <>
struct PrimitiveNames<jboolean> {
    static constexpr const char* descriptor = "[Z";
    static constexpr const char* newArray = "NewBooleanArray";
    static constexpr const char* getRegion = "GetBooleanArrayRegion";
    static constexpr const char* setRegion = "SetBooleanArrayRegion";
};
template <>
struct PrimitiveNames<jbyte> {
    static constexpr const char* descriptor = "[B";
    static constexpr const char* newArray = "NewByteArray";
    static constexpr const char* getRegion = "GetByteArrayRegion";
    static constexpr const char* setRegion = "SetByteArrayRegion";
};
template <>
struct PrimitiveNames<jint> {
    static constexpr const char* descriptor = "[I";
    static constexpr const char* newArray = "NewIntArray";
    static constexpr const char* getRegion = "GetIntArrayRegion";
    static constexpr const char* setRegion = "SetIntArrayRegion";
};
template <>
struct PrimitiveNames<jlong> {
    static constexpr const char* descriptor = "[J";
    static constexpr const char* newArray = "NewLongArray";
    static constexpr const char* getRegion = "GetLongArrayRegion";
    static constexpr const char* setRegion = "SetLongArrayRegion";
};
template <>
struct PrimitiveNames<jfloat> {
    static constexpr const char* descriptor = "[F";
    static constexpr const char* newArray = "NewFloatArray";
    static constexpr const char* getRegion = "GetFloatArrayRegion";
    static constexpr const char* setRegion = "SetFloatArrayRegion";
};

}  // namespace tavimero::jni
