// What our JNI environments (the field check's and the tests') share: Java objects as plain
// C++ values behind their handles, exceptions pending per thread as in a JVM, and the JNI
// functions over them, each of which notes what a JVM would refuse through the environment's
// hooks. The base table holds the functions that the library's exports use; an environment
// may put more of them into its table.
#pragma once

#include <jni.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "jni_primitive_names.h"

namespace tavimero::jni {

struct ClassObject {
    std::string name;
};
struct StringObject {
    std::u16string chars;
};
struct ObjectArray {
    std::string elementClass;
    std::vector<jobject> items;
};
struct Throwable {
    std::string className;
};

using Object = std::variant<ClassObject, StringObject, ObjectArray, Throwable, std::vector<jboolean>,
                            std::vector<jbyte>, std::vector<jint>, std::vector<jlong>, std::vector<jfloat>>;

// As "[I", "[Ljava/lang/String;" or "java/lang/String".
std::string classNameOf(const Object& object);

// What a note tells beyond its kind, for an environment that keeps it: the words, each "#"
// in them standing for the next of the numbers, then a class, named or as an object's.
struct Detail {
    std::string_view words{};
    std::array<std::int64_t, 3> numbers{};
    std::string_view className{};
    const Object* object = nullptr;
};

// The objects and the JNI function table of one environment. Its members are used under
// the lock, which the JNI functions take through Call, and make and read take themselves.
class Environment {
public:
    Environment();
    virtual ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    JNIEnv* env() { return &env_; }

    // Null, with an OutOfMemoryError pending, when the machine has no memory for it.
    jobject add(Object&& value) noexcept;
    const Object* find(jobject handle) const;
    template <typename V>
    V* find(jobject handle) const {
        const auto found = objects_.find(handle);
        return found == objects_.end() ? nullptr : std::get_if<V>(found->second.get());
    }
    // Gives an object's storage back, as the JVM's collector would; classes and pending
    // exceptions stay.
    void forget(jobject object);

    // For the environment's owner: an object as the JVM hands it in, and what `take` makes
    // of one, none for null or an object of another kind.
    jobject make(Object&& value) noexcept {
        const std::lock_guard lock(mutex);
        return add(std::move(value));
    }
    template <typename V, typename Take>
    auto read(jobject handle, Take&& take) const -> std::optional<std::invoke_result_t<Take, const V&>> {
        const std::lock_guard lock(mutex);
        const V* found = find<V>(handle);
        if (found == nullptr) return std::nullopt;
        return take(*found);
    }

    // One object per class name; null, with an OutOfMemoryError pending, when none fits.
    jclass classNamed(const std::string& name) noexcept;
    bool isInstance(jobject handle, const std::string& className) const;

    // Leaves an exception of the class pending on the calling thread; none when the
    // machine has no memory for it, which the null result of the call still shows.
    void raise(const char* className) noexcept;
    jthrowable pendingHere() const;
    void clearPendingHere();
    std::size_t pendingThreads() const { return pending_.size(); }

    // GetStringChars results not yet given back.
    struct HandedChars {
        jstring string;
        std::unique_ptr<jchar[]> chars;
    };
    std::map<const jchar*, HandedChars> handedChars;

    mutable std::mutex mutex;

    // The hooks, called under the lock. Each misuse as its kind ("bad region"), the JNI
    // function and what more there is to tell (none, or "start # length # of #" and 2, 2, 3).
    virtual void note(std::string_view kind, const char* function, const Detail& detail) noexcept = 0;
    // The kind noted for a call to a function that the environment lacks.
    virtual const char* trapKind(std::string_view) const noexcept { return "unimplemented"; }
    // The classes that FindClass finds.
    virtual bool knowsClass(std::string_view name) const noexcept = 0;
    // True to fail the creation of an object as a JVM out of heap would.
    virtual bool refuseCreation() noexcept { return false; }
    // A Set<Type>ArrayRegion or SetObjectArrayElement call on the array, before its region is
    // checked; then, for a region that fits, the buffer about to be copied in.
    virtual void writing(jobject) noexcept {}
    virtual void written(jobject, const void* /*buffer*/, std::size_t /*bytes*/, std::size_t /*elements*/) noexcept {}

protected:
    JNINativeInterface_ table_{};

private:
    JNIEnv env_{};
    std::map<jobject, std::unique_ptr<Object>> objects_;
    std::map<std::string, jclass> classes_;
    std::map<std::thread::id, jthrowable> pending_;
};

// Opens every JNI function: takes the environment's lock and notes a call that JNI forbids
// while an exception is pending.
class Call {
public:
    Call(JNIEnv* env, const char* function, bool allowedWhilePending = false) noexcept;

    Environment& state() { return state_; }

    void note(std::string_view kind, const Detail& detail = {}) noexcept { state_.note(kind, function_, detail); }

    // The object behind a handle; null, after noting a bad reference, for null, an unknown
    // handle or an object of another kind.
    template <typename V>
    V* as(jobject handle) noexcept {
        const Object* object = anyObject(handle);
        V* value = object == nullptr ? nullptr : state_.find<V>(handle);
        if (object != nullptr && value == nullptr) note("bad reference", {.words = "to ", .object = object});
        return value;
    }
    const Object* anyObject(jobject handle) noexcept;

    // Each notes the misuse, and leaves the JVM's exception pending where a JVM throws one,
    // when the region or index does not lie within the array.
    bool regionFits(std::size_t size, jsize start, jsize length, const void* buffer) noexcept;
    bool indexFits(std::size_t size, jsize index) noexcept;

    // True, with an OutOfMemoryError pending, when the environment refuses this creation.
    bool creationFails() noexcept;

private:
    Environment& state_;
    std::lock_guard<std::mutex> lock_;
    const char* function_;
};

// The primitive array functions of one element type, for any environment's table.
template <typename T, typename Array>
Array JNICALL newArray(JNIEnv* env, jsize length) noexcept {
    Call call(env, PrimitiveNames<T>::newArray);
    if (length < 0) {
        call.state().raise("java/lang/NegativeArraySizeException");
        return nullptr;
    }
    if (call.creationFails()) return nullptr;
    try {
        return reinterpret_cast<Array>(call.state().add(std::vector<T>(static_cast<std::size_t>(length))));
    } catch (const std::bad_alloc&) {
        call.state().raise("java/lang/OutOfMemoryError");
        return nullptr;
    }
}

template <typename T, typename Array>
void JNICALL getRegion(JNIEnv* env, Array array, jsize start, jsize length, T* buffer) noexcept {
    Call call(env, PrimitiveNames<T>::getRegion);
    const auto* items = call.as<std::vector<T>>(array);
    if (items == nullptr || !call.regionFits(items->size(), start, length, buffer)) return;
    std::copy_n(items->begin() + start, length, buffer);
}

template <typename T, typename Array>
void JNICALL setRegion(JNIEnv* env, Array array, jsize start, jsize length, const T* buffer) noexcept {
    Call call(env, PrimitiveNames<T>::setRegion);
    auto* items = call.as<std::vector<T>>(array);
    if (items == nullptr) return;
    call.state().writing(array);
    if (!call.regionFits(items->size(), start, length, buffer)) return;
    call.state().written(array, buffer, sizeof(T) * static_cast<std::size_t>(length), static_cast<std::size_t>(length));
    std::copy_n(buffer, length, items->begin() + start);
}

}  // namespace tavimero::jni
