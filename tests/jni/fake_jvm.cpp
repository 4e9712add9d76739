/*
 * Plays the part of a JVM for tests of native code. A test makes Java strings and arrays through
 * FakeJvm, passes them with env() to the code under test, then reads back contents, write counts,
 * violations and the pending exception. Both sides meet in one JvmState: the JNI function table
 * works on its objects, and its overrides record what happens there. Creation failures are
 * scripted before the call they should hit.
 */
#include "fake_jvm.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>

#include "jni_environment.h"
#include "modified_utf8.h"

// Under Valgrind's memcheck, every byte that the library writes into a Java array must be
// defined: scripts/memcheck.sh relies on this check. Outside Valgrind it costs nothing.
#if !defined(_WIN32) && __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define TAVIMERO_CHECK_DEFINED(buffer, bytes) VALGRIND_CHECK_MEM_IS_DEFINED(buffer, bytes)
#else
// The arguments vanish from this form, so parameters passed to it may count as unused.
#define TAVIMERO_CHECK_DEFINED(buffer, bytes) ((void)0)
#endif

namespace tavimero::testing {

using jni::Call;

namespace {

// What the tests ask of the environment beyond what the library's exports use.

jsize JNICALL getStringUtfLength(JNIEnv* env, jstring string) noexcept {
    Call call(env, "GetStringUTFLength");
    const auto* text = call.as<jni::StringObject>(string);
    // Modified UTF-8 takes two bytes for U+0000 and six for a surrogate pair, so the length can
    // exceed the number of UTF-16 units: 'a' followed by U+0000 gives 1 + 2 = 3.
    return text == nullptr ? 0 : static_cast<jsize>(jni::modifiedUtf8Length(text->chars));
}

jclass JNICALL getObjectClass(JNIEnv* env, jobject object) noexcept {
    Call call(env, "GetObjectClass");
    const jni::Object* found = call.anyObject(object);
    return found == nullptr ? nullptr : call.state().classNamed(jni::classNameOf(*found));
}

jboolean JNICALL isInstanceOf(JNIEnv* env, jobject object, jclass type) noexcept {
    Call call(env, "IsInstanceOf");
    const auto* named = call.as<jni::ClassObject>(type);
    // The null test comes first because named is dereferenced for its name; a type that is not a
    // class object answers JNI_FALSE.
    return named != nullptr && call.state().isInstance(object, named->name) ? JNI_TRUE : JNI_FALSE;
}

jobject JNICALL getObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index) noexcept {
    Call call(env, "GetObjectArrayElement");
    const auto* items = call.as<jni::ObjectArray>(array);
    // The index is checked while still signed; cast to size_t first, -1 would become a huge
    // position.
    if (items == nullptr || !call.indexFits(items->items.size(), index)) return nullptr;
    return items->items[static_cast<std::size_t>(index)];
}

}  // namespace

// The shared environment, with every violation kept in full, region writes counted, and
// creation failures as the test scripts them.
struct JvmState final : jni::Environment {
    // Calls and elements are counted apart to tell chunked writing from single writes: 100
    // elements in one call give 1 and 100, one at a time 100 and 100.
    struct Writes {
        int regionWrites = 0;
        std::size_t elementsWritten = 0;
    };
    std::unordered_map<jobject, Writes> writes;
    std::vector<std::string> violations;
    bool failNextCreation = false;

    // The base constructor has already run, so these assignments have the last word on their
    // slots. Each template pairs an element type with its JNI array type, and the two must agree.
    JvmState() {
        table_.NewBooleanArray = jni::newArray<jboolean, jbooleanArray>;
        table_.NewLongArray = jni::newArray<jlong, jlongArray>;
        table_.GetBooleanArrayRegion = jni::getRegion<jboolean, jbooleanArray>;
        table_.GetLongArrayRegion = jni::getRegion<jlong, jlongArray>;
        table_.GetFloatArrayRegion = jni::getRegion<jfloat, jfloatArray>;
        table_.SetBooleanArrayRegion = jni::setRegion<jboolean, jbooleanArray>;
        table_.SetLongArrayRegion = jni::setRegion<jlong, jlongArray>;
        table_.GetStringUTFLength = getStringUtfLength;
        table_.GetObjectClass = getObjectClass;
        table_.IsInstanceOf = isInstanceOf;
        table_.GetObjectArrayElement = getObjectArrayElement;
    }

    // Builds "kind: function details". Each '#' in the words takes the next number, so "index # of
    // # " with 5 and 3 becomes "index 5 of 3 ", followed by the object's class name, or className
    // when there is no object. There must be a number for every '#': at() throws otherwise, and in
    // a noexcept function that ends the process.
    void note(std::string_view kind, const char* function, const jni::Detail& detail) noexcept override {
        std::string told;
        std::size_t number = 0;
        for (const char c : detail.words) told += c == '#' ? std::to_string(detail.numbers.at(number++)) : std::string(1, c);
        told += detail.object != nullptr ? jni::classNameOf(*detail.object) : std::string(detail.className);
        violations.push_back(std::string(kind) + ": " + function + (told.empty() ? "" : " " + told));
    }

    // Pinning is what the library must never do; anything else is what the fake lacks.
    const char* trapKind(std::string_view slot) const noexcept override {
        // The plural suffix matters: GetIntArrayElements and its release count as pinning,
        // GetObjectArrayElement does not. "Critical" is sought anywhere in the name.
        const bool pinning = slot.ends_with("ArrayElements") || slot.find("Critical") != std::string_view::npos;
        return pinning ? "pinning" : "unimplemented";
    }

    bool knowsClass(std::string_view name) const noexcept override {
        // A leading '[' marks an array class, such as "[I" for int[].
        return name == "java/lang/String" || name == "java/lang/Object" || name.starts_with('[');
    }

    // Reading the flag also resets it, so one request refuses one creation and later ones go
    // ahead.
    bool refuseCreation() noexcept override { return std::exchange(failNextCreation, false); }

    void writing(jobject array) noexcept override { ++writes[array].regionWrites; }

    void written(jobject array, [[maybe_unused]] const void* buffer, [[maybe_unused]] std::size_t bytes,
                 std::size_t elements) noexcept override {
        TAVIMERO_CHECK_DEFINED(buffer, bytes);
        writes[array].elementsWritten += elements;
    }
};

FakeJvm::FakeJvm() : state_(std::make_unique<JvmState>()) {}

// Defined where JvmState is complete, which unique_ptr needs to delete it.
FakeJvm::~FakeJvm() = default;

JNIEnv* FakeJvm::env() { return state_->env(); }

template <typename T>
jarray FakeJvm::primitiveArray(std::span<const T> items) {
    return reinterpret_cast<jarray>(state_->make(std::vector<T>(items.begin(), items.end())));
}

template <typename T>
std::optional<std::vector<T>> FakeJvm::primitiveItems(jobject array) const {
    // The items are copied out, so the result stays valid whatever later happens to the array.
    return state_->read<std::vector<T>>(array, [](const auto& items) { return items; });
}

jbyteArray FakeJvm::byteArray(std::span<const std::uint8_t> items) {
    // Java bytes are signed: 200 is stored as -56, and bytes() turns it back into 200.
    const std::vector<jbyte> signedItems(items.begin(), items.end());
    return reinterpret_cast<jbyteArray>(primitiveArray<jbyte>(signedItems));
}

jintArray FakeJvm::intArray(std::span<const jint> items) {
    return reinterpret_cast<jintArray>(primitiveArray<jint>(items));
}

jfloatArray FakeJvm::floatArray(std::span<const float> items) {
    return reinterpret_cast<jfloatArray>(primitiveArray<jfloat>(items));
}

jlongArray FakeJvm::longArray(std::span<const jlong> items) {
    return reinterpret_cast<jlongArray>(primitiveArray<jlong>(items));
}

jbooleanArray FakeJvm::booleanArray(std::span<const jboolean> items) {
    // jboolean is an unsigned 8-bit type, so its vector has real elements, unlike the packed
    // vector<bool>.
    return reinterpret_cast<jbooleanArray>(primitiveArray<jboolean>(items));
}

jstring FakeJvm::string(std::u16string_view text) {
    return reinterpret_cast<jstring>(state_->make(jni::StringObject{std::u16string(text)}));
}

std::optional<std::vector<std::uint8_t>> FakeJvm::bytes(jobject array) const {
    return state_->read<std::vector<jbyte>>(
        array, [](const auto& items) { return std::vector<std::uint8_t>(items.begin(), items.end()); });
}

std::optional<std::vector<jint>> FakeJvm::ints(jobject array) const { return primitiveItems<jint>(array); }

std::optional<std::vector<float>> FakeJvm::floats(jobject array) const { return primitiveItems<jfloat>(array); }

std::optional<std::vector<jlong>> FakeJvm::longs(jobject array) const { return primitiveItems<jlong>(array); }

std::optional<std::vector<jboolean>> FakeJvm::booleans(jobject array) const {
    return primitiveItems<jboolean>(array);
}

std::optional<std::u16string> FakeJvm::text(jobject string) const {
    return state_->read<jni::StringObject>(string, [](const auto& found) { return found.chars; });
}

std::optional<std::vector<jobject>> FakeJvm::elements(jobject objectArray) const {
    return state_->read<jni::ObjectArray>(objectArray, [](const auto& found) { return found.items; });
}

std::optional<std::string> FakeJvm::className(jobject object) const {
    const std::lock_guard lock(state_->mutex);
    const jni::Object* found = state_->find(object);
    // A handle that find does not know gives an empty optional, not an empty name.
    if (found == nullptr) return std::nullopt;
    return jni::classNameOf(*found);
}

int FakeJvm::regionWrites(jobject array) const {
    const std::lock_guard lock(state_->mutex);
    // Looked up with find because operator[] would add an entry for an array that was never
    // written; such an array reports 0.
    const auto found = state_->writes.find(array);
    return found == state_->writes.end() ? 0 : found->second.regionWrites;
}

std::size_t FakeJvm::elementsWritten(jobject array) const {
    const std::lock_guard lock(state_->mutex);
    const auto found = state_->writes.find(array);
    return found == state_->writes.end() ? 0 : found->second.elementsWritten;
}

void FakeJvm::failNextCreation() {
    const std::lock_guard lock(state_->mutex);
    state_->failNextCreation = true;
}

// Takes no lock here, since pendingException locks the state mutex itself.
bool FakeJvm::exceptionPending() const { return !pendingException().empty(); }

std::string FakeJvm::pendingException() const {
    const std::lock_guard lock(state_->mutex);
    const jthrowable pending = state_->pendingHere();
    // The empty string stands for no pending exception, and exceptionPending relies on that.
    if (pending == nullptr) return {};
    return jni::classNameOf(*state_->find(pending));
}

void FakeJvm::clearException() {
    const std::lock_guard lock(state_->mutex);
    state_->clearPendingHere();
}

std::vector<std::string> FakeJvm::violations() const {
    const std::lock_guard lock(state_->mutex);
    // Returns a copy made under the lock, so the test can walk it while other threads add
    // violations.
    return state_->violations;
}

int FakeJvm::liveStringChars() const {
    const std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->handedChars.size());
}

}  // namespace tavimero::testing
