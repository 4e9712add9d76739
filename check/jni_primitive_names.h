// The names that a primitive element type gives to JNI's array functions and array classes,
// for the notes of our JNI environments (the field check's and the tests').
#pragma once

#include <jni.h>

namespace tavimero::jni {

template <typename T>
struct PrimitiveNames;

// Name as in New<Name>Array, code as in the array class "[<code>".
#define TAVIMERO_PRIMITIVE_NAMES(T, Name, code)                                   \
    template <>                                                                   \
    struct PrimitiveNames<T> {                                                    \
        static constexpr const char* descriptor = "[" code;                      \
        static constexpr const char* newArray = "New" #Name "Array";             \
        static constexpr const char* getRegion = "Get" #Name "ArrayRegion";      \
        static constexpr const char* setRegion = "Set" #Name "ArrayRegion";      \
    };
TAVIMERO_PRIMITIVE_NAMES(jboolean, Boolean, "Z")
TAVIMERO_PRIMITIVE_NAMES(jbyte, Byte, "B")
TAVIMERO_PRIMITIVE_NAMES(jint, Int, "I")
TAVIMERO_PRIMITIVE_NAMES(jlong, Long, "J")
TAVIMERO_PRIMITIVE_NAMES(jfloat, Float, "F")
#undef TAVIMERO_PRIMITIVE_NAMES

}  // namespace tavimero::jni
