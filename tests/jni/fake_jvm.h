// A JNI environment over plain C++ objects, so that the library's exports run where no
// JVM does. It implements the JNI functions that the library may use and records, as a
// violation, anything a JVM would refuse or punish: pinning, functions it does not
// implement, out-of-range regions, bad references and calls made while an exception is
// pending.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavimero::testing {

struct JvmState;

class FakeJvm {
public:
    FakeJvm();
    ~FakeJvm();
    FakeJvm(const FakeJvm&) = delete;
    FakeJvm& operator=(const FakeJvm&) = delete;

    // One environment for all threads. Pending exceptions are kept per thread, as in a
    // JVM; everything else is shared under one lock. Handles stay valid as long as the
    // fake lives: DeleteLocalRef only checks its argument.
    JNIEnv* env();

    // Objects as the JVM would hand them in.
    jbyteArray byteArray(std::span<const std::uint8_t> items);
    jintArray intArray(std::span<const jint> items);
    jfloatArray floatArray(std::span<const float> items);
    jlongArray longArray(std::span<const jlong> items);
    jbooleanArray booleanArray(std::span<const jboolean> items);
    jstring string(std::u16string_view text);

    // What an object holds; none for null or an object of another kind.
    std::optional<std::vector<std::uint8_t>> bytes(jobject array) const;
    std::optional<std::vector<jint>> ints(jobject array) const;
    std::optional<std::vector<float>> floats(jobject array) const;
    std::optional<std::vector<jlong>> longs(jobject array) const;
    std::optional<std::vector<jboolean>> booleans(jobject array) const;
    std::optional<std::u16string> text(jobject string) const;  // NewStringUTF's decoded
    std::optional<std::vector<jobject>> elements(jobject objectArray) const;
    std::optional<std::string> className(jobject object) const;  // as "[I" or "java/lang/String"

    // Set<Type>ArrayRegion and SetObjectArrayElement calls made on the array.
    int regionWrites(jobject array) const;
    // The elements that those region writes wrote, in all.
    std::size_t elementsWritten(jobject array) const;

    // The next New<Type>Array, NewString, NewStringUTF or NewObjectArray returns null and
    // leaves an OutOfMemoryError pending, as a JVM out of heap does.
    void failNextCreation();

    // The calling thread's pending exception; its class name is as
    // "java/lang/OutOfMemoryError", empty when none is pending.
    bool exceptionPending() const;
    std::string pendingException() const;
    void clearException();

    // Each as "<kind>: <JNI function>[ <detail>]", with the kinds "pinning",
    // "unimplemented", "exception pending", "bad region", "bad reference", "bad argument",
    // "bad release" and "unknown class".
    std::vector<std::string> violations() const;

    // GetStringChars results not yet given back with ReleaseStringChars.
    int liveStringChars() const;

private:
    template <typename T>
    jarray primitiveArray(std::span<const T> items);
    template <typename T>
    std::optional<std::vector<T>> primitiveItems(jobject array) const;

    std::unique_ptr<JvmState> state_;
};

}  // namespace tavimero::testing
