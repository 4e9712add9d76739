#include "fake_jvm.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include "jni_primitive_names.h"
#include "jni_traps.h"
#include "modified_utf8.h"

// Under Valgrind's memcheck, every byte that the library writes into a Java array must be
// defined: scripts/memcheck.sh relies on this check. Outside Valgrind it costs nothing.
#if !defined(_WIN32) && __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define TAVIMERO_CHECK_DEFINED(buffer, bytes) VALGRIND_CHECK_MEM_IS_DEFINED(buffer, bytes)
#else
#define TAVIMERO_CHECK_DEFINED(buffer, bytes) ((void)0)
#endif

namespace tavimero::testing {

namespace {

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

using Value = std::variant<ClassObject, StringObject, ObjectArray, Throwable, std::vector<jboolean>,
                           std::vector<jbyte>, std::vector<jint>, std::vector<jlong>, std::vector<jfloat>>;

struct Object {
    Value value;
    int regionWrites = 0;
    std::size_t elementsWritten = 0;
};

template <typename T>
struct IsPrimitiveArray : std::false_type {};
template <typename T>
struct IsPrimitiveArray<std::vector<T>> : std::true_type {};

std::string classNameOf(const Object& object) {
    return std::visit(
        [](const auto& value) -> std::string {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, ClassObject>) return "java/lang/Class";
            else if constexpr (std::is_same_v<V, StringObject>) return "java/lang/String";
            else if constexpr (std::is_same_v<V, Throwable>) return value.className;
            else if constexpr (std::is_same_v<V, ObjectArray>)
                return value.elementClass.starts_with('[') ? "[" + value.elementClass
                                                           : "[L" + value.elementClass + ";";
            else return jni::PrimitiveNames<typename V::value_type>::descriptor;
        },
        object.value);
}

std::optional<std::size_t> arrayLength(const Object& object) {
    return std::visit(
        [](const auto& value) -> std::optional<std::size_t> {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, ObjectArray>) return value.items.size();
            else if constexpr (IsPrimitiveArray<V>::value) return value.size();
            else return std::nullopt;
        },
        object.value);
}

}  // namespace

struct JvmState {
    JNINativeInterface_ table{};
    JNIEnv env{};
    mutable std::mutex mutex;
    std::unordered_map<jobject, std::unique_ptr<Object>> objects;
    std::map<std::string, jclass> classes;
    std::map<std::thread::id, jthrowable> pending;
    struct HandedChars {
        jstring string;
        std::unique_ptr<jchar[]> chars;
    };
    std::map<const jchar*, HandedChars> stringChars;
    std::vector<std::string> violations;
    bool failNextCreation = false;

    // The callers hold the lock.
    jobject add(Value value) {
        auto object = std::make_unique<Object>(Object{std::move(value)});
        const auto handle = reinterpret_cast<jobject>(object.get());
        objects.emplace(handle, std::move(object));
        return handle;
    }

    const Object* find(jobject handle) const {
        const auto found = objects.find(handle);
        return found == objects.end() ? nullptr : found->second.get();
    }

    jclass classNamed(const std::string& name) {
        auto& handle = classes[name];
        if (handle == nullptr) handle = reinterpret_cast<jclass>(add(ClassObject{name}));
        return handle;
    }

    bool isInstance(jobject handle, const std::string& className) const {
        const Object* object = find(handle);
        return handle == nullptr || className == "java/lang/Object" ||
               (object != nullptr && classNameOf(*object) == className);
    }

    // Leaves an exception of the class pending on the calling thread.
    void raise(const std::string& className) {
        pending[std::this_thread::get_id()] = reinterpret_cast<jthrowable>(add(Throwable{className}));
    }

    bool creationFails() {
        if (!failNextCreation) return false;
        failNextCreation = false;
        raise("java/lang/OutOfMemoryError");
        return true;
    }
};

namespace {

JvmState& stateOf(JNIEnv* env) { return *static_cast<JvmState*>(env->functions->reserved0); }

// Opens every fake JNI function: takes the lock, and notes a call that JNI forbids
// while an exception is pending.
class Call {
public:
    Call(JNIEnv* env, const char* function, bool allowedWhilePending = false)
        : state_(stateOf(env)), lock_(state_.mutex), function_(function) {
        if (!allowedWhilePending && state_.pending.contains(std::this_thread::get_id()))
            violate("exception pending");
    }

    JvmState& state() { return state_; }

    void violate(const std::string& kind, const std::string& detail = {}) {
        state_.violations.push_back(kind + ": " + function_ + (detail.empty() ? "" : " " + detail));
    }

    // The object behind a handle; null, after noting a bad reference, for null, an
    // unknown handle or an object of another kind.
    template <typename V>
    V* as(jobject handle) {
        const auto found = state_.objects.find(handle);
        V* value = found == state_.objects.end() ? nullptr : std::get_if<V>(&found->second->value);
        if (value == nullptr)
            violate("bad reference", handle == nullptr               ? "null"
                                     : found == state_.objects.end() ? "unknown handle"
                                                                     : "to " + classNameOf(*found->second));
        return value;
    }

    Object* anyObject(jobject handle) {
        const auto found = state_.objects.find(handle);
        if (found != state_.objects.end()) return found->second.get();
        violate("bad reference", handle == nullptr ? "null" : "unknown handle");
        return nullptr;
    }

    // Notes the violation and leaves the JVM's exception pending when the region does
    // not lie within the array.
    bool regionFits(std::size_t size, jsize start, jsize length, const void* buffer) {
        if (start < 0 || length < 0 || std::int64_t{start} + length > static_cast<std::int64_t>(size)) {
            violate("bad region", "start " + std::to_string(start) + " length " + std::to_string(length) +
                                      " of " + std::to_string(size));
            state_.raise("java/lang/ArrayIndexOutOfBoundsException");
            return false;
        }
        if (length > 0 && buffer == nullptr) {
            violate("bad argument", "null buffer");
            return false;
        }
        return true;
    }

    bool indexFits(std::size_t size, jsize index) {
        if (index >= 0 && static_cast<std::size_t>(index) < size) return true;
        violate("bad region", "index " + std::to_string(index) + " of " + std::to_string(size));
        state_.raise("java/lang/ArrayIndexOutOfBoundsException");
        return false;
    }

private:
    JvmState& state_;
    std::lock_guard<std::mutex> lock_;
    const char* function_;
};

// Pinning is what the library must never do; anything else is what the fake lacks.
void noteTrap(JNIEnv* env, const char* slotName) noexcept {
    JvmState& state = stateOf(env);
    const std::lock_guard lock(state.mutex);
    const std::string_view name = slotName;
    const bool pinning = name.ends_with("ArrayElements") || name.find("Critical") != std::string_view::npos;
    state.violations.push_back((pinning ? "pinning: " : "unimplemented: ") + std::string(name));
}

// Arrays

jsize JNICALL getArrayLength(JNIEnv* env, jarray array) noexcept {
    Call call(env, "GetArrayLength");
    const Object* object = call.anyObject(array);
    if (object == nullptr) return 0;
    const auto length = arrayLength(*object);
    if (!length) call.violate("bad reference", "to " + classNameOf(*object));
    return static_cast<jsize>(length.value_or(0));
}

template <typename T, typename Array>
Array JNICALL newArray(JNIEnv* env, jsize length) noexcept {
    Call call(env, jni::PrimitiveNames<T>::newArray);
    if (length < 0) {
        call.state().raise("java/lang/NegativeArraySizeException");
        return nullptr;
    }
    if (call.state().creationFails()) return nullptr;
    try {
        return reinterpret_cast<Array>(call.state().add(std::vector<T>(static_cast<std::size_t>(length))));
    } catch (const std::bad_alloc&) {
        call.state().raise("java/lang/OutOfMemoryError");
        return nullptr;
    }
}

template <typename T, typename Array>
void JNICALL getRegion(JNIEnv* env, Array array, jsize start, jsize length, T* buffer) noexcept {
    Call call(env, jni::PrimitiveNames<T>::getRegion);
    const auto* items = call.as<std::vector<T>>(array);
    if (items == nullptr || !call.regionFits(items->size(), start, length, buffer)) return;
    std::copy_n(items->begin() + start, length, buffer);
}

template <typename T, typename Array>
void JNICALL setRegion(JNIEnv* env, Array array, jsize start, jsize length, const T* buffer) noexcept {
    Call call(env, jni::PrimitiveNames<T>::setRegion);
    auto* items = call.as<std::vector<T>>(array);
    if (items == nullptr) return;
    Object& object = *call.state().objects.at(array);
    ++object.regionWrites;
    if (!call.regionFits(items->size(), start, length, buffer)) return;
    TAVIMERO_CHECK_DEFINED(buffer, sizeof(T) * static_cast<std::size_t>(length));
    object.elementsWritten += static_cast<std::size_t>(length);
    std::copy_n(buffer, length, items->begin() + start);
}

// Strings

jstring JNICALL newString(JNIEnv* env, const jchar* chars, jsize length) noexcept {
    Call call(env, "NewString");
    if (length < 0 || (chars == nullptr && length > 0)) {
        call.violate("bad argument", "length " + std::to_string(length));
        return nullptr;
    }
    if (call.state().creationFails()) return nullptr;
    return reinterpret_cast<jstring>(call.state().add(StringObject{std::u16string(chars, chars + length)}));
}

jsize JNICALL getStringLength(JNIEnv* env, jstring string) noexcept {
    Call call(env, "GetStringLength");
    const auto* text = call.as<StringObject>(string);
    return text == nullptr ? 0 : static_cast<jsize>(text->chars.size());
}

const jchar* JNICALL getStringChars(JNIEnv* env, jstring string, jboolean* isCopy) noexcept {
    Call call(env, "GetStringChars");
    const auto* text = call.as<StringObject>(string);
    if (text == nullptr) return nullptr;
    // A fresh copy each time, one past the end so that even the empty string has one.
    auto chars = std::make_unique<jchar[]>(text->chars.size() + 1);
    std::copy(text->chars.begin(), text->chars.end(), chars.get());
    const jchar* handedOut = chars.get();
    call.state().stringChars.emplace(handedOut, JvmState::HandedChars{string, std::move(chars)});
    if (isCopy != nullptr) *isCopy = JNI_TRUE;
    return handedOut;
}

void JNICALL releaseStringChars(JNIEnv* env, jstring string, const jchar* chars) noexcept {
    Call call(env, "ReleaseStringChars", true);
    auto& handed = call.state().stringChars;
    const auto found = handed.find(chars);
    if (found == handed.end()) return call.violate("bad release", "of characters not handed out");
    if (found->second.string != string) call.violate("bad release", "with another string");
    handed.erase(found);
}

jstring JNICALL newStringUTF(JNIEnv* env, const char* bytes) noexcept {
    Call call(env, "NewStringUTF");
    if (bytes == nullptr) {
        call.violate("bad argument", "null");
        return nullptr;
    }
    auto text = jni::decodeModifiedUtf8(bytes);
    if (!text) {
        call.violate("bad argument", "not modified UTF-8");
        return nullptr;
    }
    if (call.state().creationFails()) return nullptr;
    return reinterpret_cast<jstring>(call.state().add(StringObject{std::move(*text)}));
}

jsize JNICALL getStringUTFLength(JNIEnv* env, jstring string) noexcept {
    Call call(env, "GetStringUTFLength");
    const auto* text = call.as<StringObject>(string);
    return text == nullptr ? 0 : static_cast<jsize>(jni::modifiedUtf8Length(text->chars));
}

// Classes and object arrays

jclass JNICALL findClass(JNIEnv* env, const char* name) noexcept {
    Call call(env, "FindClass");
    const std::string wanted = name == nullptr ? "" : name;
    if (wanted == "java/lang/String" || wanted == "java/lang/Object" || wanted.starts_with('['))
        return call.state().classNamed(wanted);
    call.violate("unknown class", wanted);
    call.state().raise("java/lang/NoClassDefFoundError");
    return nullptr;
}

jclass JNICALL getObjectClass(JNIEnv* env, jobject object) noexcept {
    Call call(env, "GetObjectClass");
    const Object* found = call.anyObject(object);
    return found == nullptr ? nullptr : call.state().classNamed(classNameOf(*found));
}

jboolean JNICALL isInstanceOf(JNIEnv* env, jobject object, jclass type) noexcept {
    Call call(env, "IsInstanceOf");
    const auto* named = call.as<ClassObject>(type);
    return named != nullptr && call.state().isInstance(object, named->name) ? JNI_TRUE : JNI_FALSE;
}

jobjectArray JNICALL newObjectArray(JNIEnv* env, jsize length, jclass elementClass, jobject initial) noexcept {
    Call call(env, "NewObjectArray");
    const auto* element = call.as<ClassObject>(elementClass);
    if (element == nullptr) return nullptr;
    if (length < 0) {
        call.state().raise("java/lang/NegativeArraySizeException");
        return nullptr;
    }
    if (!call.state().isInstance(initial, element->name)) {
        call.violate("bad argument", "initial element is no " + element->name);
        call.state().raise("java/lang/ArrayStoreException");
        return nullptr;
    }
    if (call.state().creationFails()) return nullptr;
    ObjectArray array{element->name, std::vector<jobject>(static_cast<std::size_t>(length), initial)};
    return reinterpret_cast<jobjectArray>(call.state().add(std::move(array)));
}

jobject JNICALL getObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index) noexcept {
    Call call(env, "GetObjectArrayElement");
    const auto* items = call.as<ObjectArray>(array);
    if (items == nullptr || !call.indexFits(items->items.size(), index)) return nullptr;
    return items->items[static_cast<std::size_t>(index)];
}

void JNICALL setObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index, jobject value) noexcept {
    Call call(env, "SetObjectArrayElement");
    auto* items = call.as<ObjectArray>(array);
    if (items == nullptr) return;
    ++call.state().objects.at(array)->regionWrites;
    if (!call.indexFits(items->items.size(), index)) return;
    if (!call.state().isInstance(value, items->elementClass)) {
        call.violate("bad argument", "element is no " + items->elementClass);
        call.state().raise("java/lang/ArrayStoreException");
        return;
    }
    items->items[static_cast<std::size_t>(index)] = value;
}

// Exceptions and references

jboolean JNICALL exceptionCheck(JNIEnv* env) noexcept {
    Call call(env, "ExceptionCheck", true);
    return call.state().pending.contains(std::this_thread::get_id()) ? JNI_TRUE : JNI_FALSE;
}

jthrowable JNICALL exceptionOccurred(JNIEnv* env) noexcept {
    Call call(env, "ExceptionOccurred", true);
    const auto found = call.state().pending.find(std::this_thread::get_id());
    return found == call.state().pending.end() ? nullptr : found->second;
}

void JNICALL exceptionClear(JNIEnv* env) noexcept {
    Call call(env, "ExceptionClear", true);
    call.state().pending.erase(std::this_thread::get_id());
}

void JNICALL deleteLocalRef(JNIEnv* env, jobject object) noexcept {
    Call call(env, "DeleteLocalRef", true);
    if (object != nullptr) call.anyObject(object);
}

void fillTable(JNINativeInterface_& table) {
    jni::fillWithTraps(table, noteTrap);

    table.GetArrayLength = getArrayLength;
    table.NewBooleanArray = newArray<jboolean, jbooleanArray>;
    table.NewByteArray = newArray<jbyte, jbyteArray>;
    table.NewIntArray = newArray<jint, jintArray>;
    table.NewLongArray = newArray<jlong, jlongArray>;
    table.NewFloatArray = newArray<jfloat, jfloatArray>;
    table.GetBooleanArrayRegion = getRegion<jboolean, jbooleanArray>;
    table.GetByteArrayRegion = getRegion<jbyte, jbyteArray>;
    table.GetIntArrayRegion = getRegion<jint, jintArray>;
    table.GetLongArrayRegion = getRegion<jlong, jlongArray>;
    table.GetFloatArrayRegion = getRegion<jfloat, jfloatArray>;
    table.SetBooleanArrayRegion = setRegion<jboolean, jbooleanArray>;
    table.SetByteArrayRegion = setRegion<jbyte, jbyteArray>;
    table.SetIntArrayRegion = setRegion<jint, jintArray>;
    table.SetLongArrayRegion = setRegion<jlong, jlongArray>;
    table.SetFloatArrayRegion = setRegion<jfloat, jfloatArray>;

    table.NewString = newString;
    table.GetStringLength = getStringLength;
    table.GetStringChars = getStringChars;
    table.ReleaseStringChars = releaseStringChars;
    table.NewStringUTF = newStringUTF;
    table.GetStringUTFLength = getStringUTFLength;

    table.FindClass = findClass;
    table.GetObjectClass = getObjectClass;
    table.IsInstanceOf = isInstanceOf;
    table.NewObjectArray = newObjectArray;
    table.GetObjectArrayElement = getObjectArrayElement;
    table.SetObjectArrayElement = setObjectArrayElement;

    table.ExceptionCheck = exceptionCheck;
    table.ExceptionOccurred = exceptionOccurred;
    table.ExceptionClear = exceptionClear;
    table.DeleteLocalRef = deleteLocalRef;
}

}  // namespace

FakeJvm::FakeJvm() : state_(std::make_unique<JvmState>()) {
    fillTable(state_->table);
    state_->table.reserved0 = state_.get();  // how the functions find their fake
    state_->env.functions = &state_->table;
}

FakeJvm::~FakeJvm() = default;

JNIEnv* FakeJvm::env() { return &state_->env; }

template <typename T>
jarray FakeJvm::primitiveArray(std::span<const T> items) {
    const std::lock_guard lock(state_->mutex);
    return reinterpret_cast<jarray>(state_->add(std::vector<T>(items.begin(), items.end())));
}

template <typename T>
std::optional<std::vector<T>> FakeJvm::primitiveItems(jobject array) const {
    const std::lock_guard lock(state_->mutex);
    const Object* object = state_->find(array);
    const auto* items = object == nullptr ? nullptr : std::get_if<std::vector<T>>(&object->value);
    if (items == nullptr) return std::nullopt;
    return *items;
}

jbyteArray FakeJvm::byteArray(std::span<const std::uint8_t> items) {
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
    return reinterpret_cast<jbooleanArray>(primitiveArray<jboolean>(items));
}

jstring FakeJvm::string(std::u16string_view text) {
    const std::lock_guard lock(state_->mutex);
    return reinterpret_cast<jstring>(state_->add(StringObject{std::u16string(text)}));
}

std::optional<std::vector<std::uint8_t>> FakeJvm::bytes(jobject array) const {
    const auto items = primitiveItems<jbyte>(array);
    if (!items) return std::nullopt;
    return std::vector<std::uint8_t>(items->begin(), items->end());
}

std::optional<std::vector<jint>> FakeJvm::ints(jobject array) const { return primitiveItems<jint>(array); }

std::optional<std::vector<float>> FakeJvm::floats(jobject array) const { return primitiveItems<jfloat>(array); }

std::optional<std::vector<jlong>> FakeJvm::longs(jobject array) const { return primitiveItems<jlong>(array); }

std::optional<std::vector<jboolean>> FakeJvm::booleans(jobject array) const {
    return primitiveItems<jboolean>(array);
}

std::optional<std::u16string> FakeJvm::text(jobject string) const {
    const std::lock_guard lock(state_->mutex);
    const Object* object = state_->find(string);
    const auto* text = object == nullptr ? nullptr : std::get_if<StringObject>(&object->value);
    if (text == nullptr) return std::nullopt;
    return text->chars;
}

std::optional<std::vector<jobject>> FakeJvm::elements(jobject objectArray) const {
    const std::lock_guard lock(state_->mutex);
    const Object* object = state_->find(objectArray);
    const auto* array = object == nullptr ? nullptr : std::get_if<ObjectArray>(&object->value);
    if (array == nullptr) return std::nullopt;
    return array->items;
}

std::optional<std::string> FakeJvm::className(jobject object) const {
    const std::lock_guard lock(state_->mutex);
    const Object* found = state_->find(object);
    if (found == nullptr) return std::nullopt;
    return classNameOf(*found);
}

int FakeJvm::regionWrites(jobject array) const {
    const std::lock_guard lock(state_->mutex);
    const Object* object = state_->find(array);
    return object == nullptr ? 0 : object->regionWrites;
}

std::size_t FakeJvm::elementsWritten(jobject array) const {
    const std::lock_guard lock(state_->mutex);
    const Object* object = state_->find(array);
    return object == nullptr ? 0 : object->elementsWritten;
}

void FakeJvm::failNextCreation() {
    const std::lock_guard lock(state_->mutex);
    state_->failNextCreation = true;
}

bool FakeJvm::exceptionPending() const { return !pendingException().empty(); }

std::string FakeJvm::pendingException() const {
    const std::lock_guard lock(state_->mutex);
    const auto found = state_->pending.find(std::this_thread::get_id());
    if (found == state_->pending.end()) return {};
    return classNameOf(*state_->find(found->second));
}

void FakeJvm::clearException() {
    const std::lock_guard lock(state_->mutex);
    state_->pending.erase(std::this_thread::get_id());
}

std::vector<std::string> FakeJvm::violations() const {
    const std::lock_guard lock(state_->mutex);
    return state_->violations;
}

int FakeJvm::liveStringChars() const {
    const std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->stringChars.size());
}

}  // namespace tavimero::testing
