#include "check_jvm.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <variant>

#include "jni_primitive_names.h"
#include "jni_traps.h"
#include "modified_utf8.h"

namespace tavimero::check {

namespace {

struct ClassObject {
    std::string name;
};
struct StringObject {
    std::u16string chars;
};
struct ObjectArray {
    std::vector<jobject> items;
};
struct Throwable {
    std::string className;
};

using Object = std::variant<ClassObject, StringObject, ObjectArray, Throwable, std::vector<jbyte>,
                            std::vector<jint>, std::vector<jfloat>>;

}  // namespace

// The exports run on the check's one thread, but WPD's threads never call JNI; one lock
// keeps the state whole all the same.
struct CheckJvmState {
    JNINativeInterface_ table{};
    JNIEnv env{};
    mutable std::mutex mutex;
    std::map<jobject, std::unique_ptr<Object>> objects;
    jclass stringClass = nullptr;
    jthrowable pending = nullptr;
    std::map<const jchar*, std::unique_ptr<jchar[]>> handedChars;
    std::vector<std::string> misuse;

    // Callers hold the lock. Null, with the JVM's out-of-memory error pending, when the
    // machine has no memory for it.
    jobject add(Object&& value) noexcept {
        try {
            auto object = std::make_unique<Object>(std::move(value));
            const auto handle = reinterpret_cast<jobject>(object.get());
            objects.emplace(handle, std::move(object));
            return handle;
        } catch (const std::bad_alloc&) {
            raise("java/lang/OutOfMemoryError");
            return nullptr;
        }
    }

    template <typename V>
    V* find(jobject handle) const {
        const auto found = objects.find(handle);
        return found == objects.end() ? nullptr : std::get_if<V>(found->second.get());
    }

    void raise(const char* className) noexcept {
        if (pending != nullptr) return;
        try {
            auto object = std::make_unique<Object>(Throwable{className});
            pending = reinterpret_cast<jthrowable>(object.get());
            objects.emplace(reinterpret_cast<jobject>(pending), std::move(object));
        } catch (const std::bad_alloc&) {
            // The note of the misuse may be lost too; the null result still reaches the step.
        }
    }

    void note(const std::string& kind, const char* function) noexcept {
        try {
            misuse.push_back(kind + ": " + function);
        } catch (const std::bad_alloc&) {
        }
    }
};

namespace {

CheckJvmState& stateOf(JNIEnv* env) { return *static_cast<CheckJvmState*>(env->functions->reserved0); }

// Opens every function: takes the lock and notes a call that JNI forbids while an exception
// is pending.
class Call {
public:
    Call(JNIEnv* env, const char* function, bool allowedWhilePending = false)
        : state_(stateOf(env)), lock_(state_.mutex), function_(function) {
        if (!allowedWhilePending && state_.pending != nullptr) state_.note("exception pending", function);
    }

    CheckJvmState& state() { return state_; }

    // The object behind the handle, noting a bad reference when it is none of that kind.
    template <typename V>
    V* as(jobject handle) {
        V* found = state_.find<V>(handle);
        if (found == nullptr) state_.note("bad reference", function_);
        return found;
    }

    // Notes the misuse and raises the JVM's exception when the region leaves the array.
    bool regionFits(std::size_t size, jsize start, jsize length, const void* buffer) {
        if (start >= 0 && length >= 0 && std::int64_t{start} + length <= static_cast<std::int64_t>(size) &&
            (length == 0 || buffer != nullptr))
            return true;
        state_.note("bad region", function_);
        state_.raise("java/lang/ArrayIndexOutOfBoundsException");
        return false;
    }

private:
    CheckJvmState& state_;
    std::lock_guard<std::mutex> lock_;
    const char* function_;
};

void noteTrap(JNIEnv* env, const char* slotName) noexcept {
    CheckJvmState& state = stateOf(env);
    const std::lock_guard lock(state.mutex);
    state.note("unimplemented", slotName);
}

jsize JNICALL getArrayLength(JNIEnv* env, jarray array) noexcept {
    Call call(env, "GetArrayLength");
    const auto found = call.state().objects.find(array);
    const std::optional<std::size_t> length =
        found == call.state().objects.end()
            ? std::nullopt
            : std::visit(
                  [](const auto& value) -> std::optional<std::size_t> {
                      using V = std::decay_t<decltype(value)>;
                      if constexpr (std::is_same_v<V, ObjectArray>) return value.items.size();
                      else if constexpr (requires { value.data(); }) return value.size();
                      else return std::nullopt;
                  },
                  *found->second);
    if (!length) call.state().note("bad reference", "GetArrayLength");
    return static_cast<jsize>(length.value_or(0));
}

template <typename T, typename Array>
Array JNICALL newArray(JNIEnv* env, jsize length) noexcept {
    Call call(env, jni::PrimitiveNames<T>::newArray);
    if (length < 0) {
        call.state().raise("java/lang/NegativeArraySizeException");
        return nullptr;
    }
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
    if (items == nullptr || !call.regionFits(items->size(), start, length, buffer)) return;
    std::copy_n(buffer, length, items->begin() + start);
}

jstring JNICALL newString(JNIEnv* env, const jchar* chars, jsize length) noexcept {
    Call call(env, "NewString");
    if (length < 0 || (chars == nullptr && length > 0)) {
        call.state().note("bad argument", "NewString");
        return nullptr;
    }
    try {
        return reinterpret_cast<jstring>(call.state().add(StringObject{std::u16string(chars, chars + length)}));
    } catch (const std::bad_alloc&) {
        call.state().raise("java/lang/OutOfMemoryError");
        return nullptr;
    }
}

jstring JNICALL newStringUtf(JNIEnv* env, const char* bytes) noexcept {
    Call call(env, "NewStringUTF");
    try {
        auto text = bytes == nullptr ? std::nullopt : jni::decodeModifiedUtf8(bytes);
        if (!text) {
            call.state().note("bad argument", "NewStringUTF");
            return nullptr;
        }
        return reinterpret_cast<jstring>(call.state().add(StringObject{std::move(*text)}));
    } catch (const std::bad_alloc&) {
        call.state().raise("java/lang/OutOfMemoryError");
        return nullptr;
    }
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
    try {
        auto chars = std::make_unique<jchar[]>(text->chars.size() + 1);
        std::copy(text->chars.begin(), text->chars.end(), chars.get());
        const jchar* handedOut = chars.get();
        call.state().handedChars.emplace(handedOut, std::move(chars));
        if (isCopy != nullptr) *isCopy = JNI_TRUE;
        return handedOut;
    } catch (const std::bad_alloc&) {
        call.state().raise("java/lang/OutOfMemoryError");
        return nullptr;
    }
}

void JNICALL releaseStringChars(JNIEnv* env, jstring, const jchar* chars) noexcept {
    Call call(env, "ReleaseStringChars", true);
    if (call.state().handedChars.erase(chars) == 0) call.state().note("bad release", "ReleaseStringChars");
}

jclass JNICALL findClass(JNIEnv* env, const char* name) noexcept {
    Call call(env, "FindClass");
    if (name == nullptr || std::string_view(name) != "java/lang/String") {
        call.state().note("unknown class", "FindClass");
        call.state().raise("java/lang/NoClassDefFoundError");
        return nullptr;
    }
    if (call.state().stringClass == nullptr)
        call.state().stringClass = reinterpret_cast<jclass>(call.state().add(ClassObject{name}));
    return call.state().stringClass;
}

jobjectArray JNICALL newObjectArray(JNIEnv* env, jsize length, jclass elementClass, jobject initial) noexcept {
    Call call(env, "NewObjectArray");
    if (call.as<ClassObject>(elementClass) == nullptr) return nullptr;
    if (length < 0) {
        call.state().raise("java/lang/NegativeArraySizeException");
        return nullptr;
    }
    try {
        return reinterpret_cast<jobjectArray>(
            call.state().add(ObjectArray{std::vector<jobject>(static_cast<std::size_t>(length), initial)}));
    } catch (const std::bad_alloc&) {
        call.state().raise("java/lang/OutOfMemoryError");
        return nullptr;
    }
}

void JNICALL setObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index, jobject value) noexcept {
    Call call(env, "SetObjectArrayElement");
    auto* items = call.as<ObjectArray>(array);
    if (items == nullptr || !call.regionFits(items->items.size(), index, 1, &value)) return;
    if (value != nullptr && call.state().find<StringObject>(value) == nullptr) {
        call.state().note("bad argument", "SetObjectArrayElement");
        call.state().raise("java/lang/ArrayStoreException");
        return;
    }
    items->items[static_cast<std::size_t>(index)] = value;
}

jboolean JNICALL exceptionCheck(JNIEnv* env) noexcept {
    Call call(env, "ExceptionCheck", true);
    return call.state().pending != nullptr ? JNI_TRUE : JNI_FALSE;
}

jthrowable JNICALL exceptionOccurred(JNIEnv* env) noexcept {
    Call call(env, "ExceptionOccurred", true);
    return call.state().pending;
}

void JNICALL exceptionClear(JNIEnv* env) noexcept {
    Call call(env, "ExceptionClear", true);
    call.state().pending = nullptr;
}

void JNICALL deleteLocalRef(JNIEnv* env, jobject object) noexcept {
    Call call(env, "DeleteLocalRef", true);
    if (object != nullptr && !call.state().objects.contains(object)) call.state().note("bad reference", "DeleteLocalRef");
}

void fillTable(JNINativeInterface_& table) {
    jni::fillWithTraps(table, noteTrap);
    table.GetArrayLength = getArrayLength;
    table.NewByteArray = newArray<jbyte, jbyteArray>;
    table.NewIntArray = newArray<jint, jintArray>;
    table.NewFloatArray = newArray<jfloat, jfloatArray>;
    table.GetByteArrayRegion = getRegion<jbyte, jbyteArray>;
    table.GetIntArrayRegion = getRegion<jint, jintArray>;
    table.SetByteArrayRegion = setRegion<jbyte, jbyteArray>;
    table.SetIntArrayRegion = setRegion<jint, jintArray>;
    table.SetFloatArrayRegion = setRegion<jfloat, jfloatArray>;
    table.NewString = newString;
    table.NewStringUTF = newStringUtf;
    table.GetStringLength = getStringLength;
    table.GetStringChars = getStringChars;
    table.ReleaseStringChars = releaseStringChars;
    table.FindClass = findClass;
    table.NewObjectArray = newObjectArray;
    table.SetObjectArrayElement = setObjectArrayElement;
    table.ExceptionCheck = exceptionCheck;
    table.ExceptionOccurred = exceptionOccurred;
    table.ExceptionClear = exceptionClear;
    table.DeleteLocalRef = deleteLocalRef;
}

template <typename V>
std::optional<V> copyOf(const CheckJvmState& state, jobject handle) {
    const std::lock_guard lock(state.mutex);
    const V* found = state.find<V>(handle);
    if (found == nullptr) return std::nullopt;
    return *found;
}

}  // namespace

CheckJvm::CheckJvm() : state_(std::make_unique<CheckJvmState>()) {
    fillTable(state_->table);
    state_->table.reserved0 = state_.get();  // how the functions find their state
    state_->env.functions = &state_->table;
}

CheckJvm::~CheckJvm() = default;

JNIEnv* CheckJvm::env() { return &state_->env; }

jstring CheckJvm::string(std::u16string_view text) {
    const std::lock_guard lock(state_->mutex);
    return reinterpret_cast<jstring>(state_->add(StringObject{std::u16string(text)}));
}

jbyteArray CheckJvm::byteArray(std::span<const std::uint8_t> items) {
    const std::lock_guard lock(state_->mutex);
    return reinterpret_cast<jbyteArray>(state_->add(std::vector<jbyte>(items.begin(), items.end())));
}

jintArray CheckJvm::intArray(std::span<const jint> items) {
    const std::lock_guard lock(state_->mutex);
    return reinterpret_cast<jintArray>(state_->add(std::vector<jint>(items.begin(), items.end())));
}

std::optional<std::u16string> CheckJvm::text(jobject string) const {
    const auto found = copyOf<StringObject>(*state_, string);
    if (!found) return std::nullopt;
    return found->chars;
}

std::optional<std::vector<std::uint8_t>> CheckJvm::bytes(jobject array) const {
    const std::lock_guard lock(state_->mutex);
    const auto* items = state_->find<std::vector<jbyte>>(array);
    if (items == nullptr) return std::nullopt;
    return std::vector<std::uint8_t>(items->begin(), items->end());
}

std::optional<std::vector<jint>> CheckJvm::ints(jobject array) const {
    return copyOf<std::vector<jint>>(*state_, array);
}

std::optional<std::vector<float>> CheckJvm::floats(jobject array) const {
    return copyOf<std::vector<jfloat>>(*state_, array);
}

std::optional<std::vector<jobject>> CheckJvm::elements(jobject objectArray) const {
    const auto found = copyOf<ObjectArray>(*state_, objectArray);
    if (!found) return std::nullopt;
    return found->items;
}

void CheckJvm::forget(jobject object) {
    const std::lock_guard lock(state_->mutex);
    if (object != state_->stringClass && object != state_->pending) state_->objects.erase(object);
}

std::string CheckJvm::takeException() {
    const std::lock_guard lock(state_->mutex);
    if (state_->pending == nullptr) return {};
    const auto* thrown = state_->find<Throwable>(state_->pending);
    std::string name = thrown == nullptr ? "java/lang/Throwable" : thrown->className;
    state_->objects.erase(state_->pending);
    state_->pending = nullptr;
    return name;
}

std::vector<std::string> CheckJvm::takeMisuse() {
    const std::lock_guard lock(state_->mutex);
    return std::exchange(state_->misuse, {});
}

}  // namespace tavimero::check
