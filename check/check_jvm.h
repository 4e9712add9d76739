// The field check's JNI environment: just what the library's exports use (arrays, strings,
// the String class and object arrays, exceptions), over the plain C++ objects of
// jni_environment.h, so that the exports run on a Windows machine without a JVM. Any other
// JNI function, a call made while an exception is pending, and a reference that is not one
// of ours are noted as misuse, which the check reports as the failure of the step that
// caused it.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavimero::check {

struct CheckJvmState;

class CheckJvm {
public:
    CheckJvm();
    ~CheckJvm();
    CheckJvm(const CheckJvm&) = delete;
    CheckJvm& operator=(const CheckJvm&) = delete;

    JNIEnv* env();

    // Objects as the JVM hands them in.
    jstring string(std::u16string_view text);
    jbyteArray byteArray(std::span<const std::uint8_t> items);
    jintArray intArray(std::span<const jint> items);

    // What a result holds; none for null or an object of another kind.
    std::optional<std::u16string> text(jobject string) const;
    std::optional<std::vector<std::uint8_t>> bytes(jobject array) const;
    std::optional<std::vector<jint>> ints(jobject array) const;
    std::optional<std::vector<float>> floats(jobject array) const;
    std::optional<std::vector<jobject>> elements(jobject objectArray) const;

    // Gives an object's storage back, as the JVM's collector would once the Java side
    // dropped it: a download of a whole RAW file need not stay for the rest of the run.
    void forget(jobject object);

    // The pending exception's class, as "java/lang/OutOfMemoryError", which is then
    // cleared; empty when none is pending.
    std::string takeException();
    // The misuse noted since the last call, each as "<kind>: <JNI function>".
    std::vector<std::string> takeMisuse();
    // Threads on which an exception is pending.
    std::size_t threadsWithPendingException() const;

    // For the tests of the check's own lines: the next creation of an array or string fails
    // with an OutOfMemoryError pending, as in a JVM out of heap.
    void failNextCreation();

private:
    std::unique_ptr<CheckJvmState> state_;
};

}  // namespace tavimero::check
