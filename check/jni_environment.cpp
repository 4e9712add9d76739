#include "jni_environment.h"

#include <type_traits>

#include "jni_traps.h"
#include "modified_utf8.h"

namespace tavimero::jni {

namespace {

template <typename T>
struct IsPrimitiveArray : std::false_type {};
template <typename T>
struct IsPrimitiveArray<std::vector<T>> : std::true_type {};

std::optional<std::size_t> arrayLength(const Object& object) {
    return std::visit(
        [](const auto& value) -> std::optional<std::size_t> {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, ObjectArray>) return value.items.size();
            else if constexpr (IsPrimitiveArray<V>::value) return value.size();
            else return std::nullopt;
        },
        object);
}

Environment& stateOf(JNIEnv* env) { return *static_cast<Environment*>(env->functions->reserved0); }

void noteTrap(JNIEnv* env, const char* slotName) noexcept {
    Environment& state = stateOf(env);
    const std::lock_guard lock(state.mutex);
    state.note(state.trapKind(slotName), slotName, {});
}

// Arrays

jsize JNICALL getArrayLength(JNIEnv* env, jarray array) noexcept {
    Call call(env, "GetArrayLength");
    const Object* object = call.anyObject(array);
    if (object == nullptr) return 0;
    const auto length = arrayLength(*object);
    if (!length) call.note("bad reference", {.words = "to ", .object = object});
    return static_cast<jsize>(length.value_or(0));
}

// Strings

jstring JNICALL newString(JNIEnv* env, const jchar* chars, jsize length) noexcept {
    Call call(env, "NewString");
    if (length < 0 || (chars == nullptr && length > 0)) {
        call.note("bad argument", {.words = "length #", .numbers = {length}});
        return nullptr;
    }
    if (call.creationFails()) return nullptr;
    try {
        return reinterpret_cast<jstring>(call.state().add(StringObject{std::u16string(chars, chars + length)}));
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
        // A fresh copy each time, one past the end so that even the empty string has one.
        auto chars = std::make_unique<jchar[]>(text->chars.size() + 1);
        std::copy(text->chars.begin(), text->chars.end(), chars.get());
        const jchar* handedOut = chars.get();
        call.state().handedChars.emplace(handedOut, Environment::HandedChars{string, std::move(chars)});
        if (isCopy != nullptr) *isCopy = JNI_TRUE;
        return handedOut;
    } catch (const std::bad_alloc&) {
        call.state().raise("java/lang/OutOfMemoryError");
        return nullptr;
    }
}

void JNICALL releaseStringChars(JNIEnv* env, jstring string, const jchar* chars) noexcept {
    Call call(env, "ReleaseStringChars", true);
    auto& handed = call.state().handedChars;
    const auto found = handed.find(chars);
    if (found == handed.end()) return call.note("bad release", {.words = "of characters not handed out"});
    if (found->second.string != string) call.note("bad release", {.words = "with another string"});
    handed.erase(found);
}

jstring JNICALL newStringUtf(JNIEnv* env, const char* bytes) noexcept {
    Call call(env, "NewStringUTF");
    if (bytes == nullptr) {
        call.note("bad argument", {.words = "null"});
        return nullptr;
    }
    try {
        auto text = decodeModifiedUtf8(bytes);
        if (!text) {
            call.note("bad argument", {.words = "not modified UTF-8"});
            return nullptr;
        }
        if (call.creationFails()) return nullptr;
        return reinterpret_cast<jstring>(call.state().add(StringObject{std::move(*text)}));
    } catch (const std::bad_alloc&) {
        call.state().raise("java/lang/OutOfMemoryError");
        return nullptr;
    }
}

// Classes and object arrays

jclass JNICALL findClass(JNIEnv* env, const char* name) noexcept {
    Call call(env, "FindClass");
    const std::string_view wanted = name == nullptr ? "" : name;
    if (call.state().knowsClass(wanted)) {
        try {
            return call.state().classNamed(std::string(wanted));
        } catch (const std::bad_alloc&) {
            call.state().raise("java/lang/OutOfMemoryError");
            return nullptr;
        }
    }
    call.note("unknown class", {.className = wanted});
    call.state().raise("java/lang/NoClassDefFoundError");
    return nullptr;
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
        call.note("bad argument", {.words = "initial element is no ", .className = element->name});
        call.state().raise("java/lang/ArrayStoreException");
        return nullptr;
    }
    if (call.creationFails()) return nullptr;
    try {
        ObjectArray array{element->name, std::vector<jobject>(static_cast<std::size_t>(length), initial)};
        return reinterpret_cast<jobjectArray>(call.state().add(std::move(array)));
    } catch (const std::bad_alloc&) {
        call.state().raise("java/lang/OutOfMemoryError");
        return nullptr;
    }
}

void JNICALL setObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index, jobject value) noexcept {
    Call call(env, "SetObjectArrayElement");
    auto* items = call.as<ObjectArray>(array);
    if (items == nullptr) return;
    call.state().writing(array);
    if (!call.indexFits(items->items.size(), index)) return;
    if (!call.state().isInstance(value, items->elementClass)) {
        call.note("bad argument", {.words = "element is no ", .className = items->elementClass});
        call.state().raise("java/lang/ArrayStoreException");
        return;
    }
    items->items[static_cast<std::size_t>(index)] = value;
}

// Exceptions and references

jboolean JNICALL exceptionCheck(JNIEnv* env) noexcept {
    Call call(env, "ExceptionCheck", true);
    return call.state().pendingHere() != nullptr ? JNI_TRUE : JNI_FALSE;
}

jthrowable JNICALL exceptionOccurred(JNIEnv* env) noexcept {
    Call call(env, "ExceptionOccurred", true);
    return call.state().pendingHere();
}

void JNICALL exceptionClear(JNIEnv* env) noexcept {
    Call call(env, "ExceptionClear", true);
    call.state().clearPendingHere();
}

void JNICALL deleteLocalRef(JNIEnv* env, jobject object) noexcept {
    Call call(env, "DeleteLocalRef", true);
    if (object != nullptr) call.anyObject(object);
}

}  // namespace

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
            else return PrimitiveNames<typename V::value_type>::descriptor;
        },
        object);
}

Environment::Environment() {
    fillWithTraps(table_, noteTrap);
    table_.GetArrayLength = getArrayLength;
    table_.NewByteArray = newArray<jbyte, jbyteArray>;
    table_.NewIntArray = newArray<jint, jintArray>;
    table_.NewFloatArray = newArray<jfloat, jfloatArray>;
    table_.GetByteArrayRegion = getRegion<jbyte, jbyteArray>;
    table_.GetIntArrayRegion = getRegion<jint, jintArray>;
    table_.SetByteArrayRegion = setRegion<jbyte, jbyteArray>;
    table_.SetIntArrayRegion = setRegion<jint, jintArray>;
    table_.SetFloatArrayRegion = setRegion<jfloat, jfloatArray>;

    table_.NewString = newString;
    table_.NewStringUTF = newStringUtf;
    table_.GetStringLength = getStringLength;
    table_.GetStringChars = getStringChars;
    table_.ReleaseStringChars = releaseStringChars;

    table_.FindClass = findClass;
    table_.NewObjectArray = newObjectArray;
    table_.SetObjectArrayElement = setObjectArrayElement;

    table_.ExceptionCheck = exceptionCheck;
    table_.ExceptionOccurred = exceptionOccurred;
    table_.ExceptionClear = exceptionClear;
    table_.DeleteLocalRef = deleteLocalRef;

    table_.reserved0 = this;  // how the functions find their environment
    env_.functions = &table_;
}

Environment::~Environment() = default;

jobject Environment::add(Object&& value) noexcept {
    try {
        auto object = std::make_unique<Object>(std::move(value));
        const auto handle = reinterpret_cast<jobject>(object.get());
        objects_.emplace(handle, std::move(object));
        return handle;
    } catch (const std::bad_alloc&) {
        raise("java/lang/OutOfMemoryError");
        return nullptr;
    }
}

const Object* Environment::find(jobject handle) const {
    const auto found = objects_.find(handle);
    return found == objects_.end() ? nullptr : found->second.get();
}

void Environment::forget(jobject object) {
    for (const auto& [name, handle] : classes_)
        if (handle == object) return;
    for (const auto& [thread, thrown] : pending_)
        if (thrown == object) return;
    objects_.erase(object);
}

jclass Environment::classNamed(const std::string& name) noexcept {
    try {
        auto& handle = classes_[name];
        if (handle == nullptr) handle = reinterpret_cast<jclass>(add(ClassObject{name}));
        return handle;
    } catch (const std::bad_alloc&) {
        raise("java/lang/OutOfMemoryError");
        return nullptr;
    }
}

bool Environment::isInstance(jobject handle, const std::string& className) const {
    const Object* object = find(handle);
    return handle == nullptr || className == "java/lang/Object" ||
           (object != nullptr && classNameOf(*object) == className);
}

void Environment::raise(const char* className) noexcept {
    try {
        auto object = std::make_unique<Object>(Throwable{className});
        const auto handle = reinterpret_cast<jthrowable>(object.get());
        objects_.emplace(handle, std::move(object));
        try {
            pending_[std::this_thread::get_id()] = handle;
        } catch (const std::bad_alloc&) {
            objects_.erase(handle);
        }
    } catch (const std::bad_alloc&) {
    }
}

jthrowable Environment::pendingHere() const {
    const auto found = pending_.find(std::this_thread::get_id());
    return found == pending_.end() ? nullptr : found->second;
}

void Environment::clearPendingHere() { pending_.erase(std::this_thread::get_id()); }

Call::Call(JNIEnv* env, const char* function, bool allowedWhilePending) noexcept
    : state_(stateOf(env)), lock_(state_.mutex), function_(function) {
    if (!allowedWhilePending && state_.pendingHere() != nullptr) note("exception pending");
}

const Object* Call::anyObject(jobject handle) noexcept {
    const Object* object = state_.find(handle);
    if (object == nullptr) note("bad reference", {.words = handle == nullptr ? "null" : "unknown handle"});
    return object;
}

bool Call::regionFits(std::size_t size, jsize start, jsize length, const void* buffer) noexcept {
    if (start < 0 || length < 0 || std::int64_t{start} + length > static_cast<std::int64_t>(size)) {
        note("bad region", {.words = "start # length # of #", .numbers = {start, length, std::int64_t(size)}});
        state_.raise("java/lang/ArrayIndexOutOfBoundsException");
        return false;
    }
    if (length > 0 && buffer == nullptr) {
        note("bad argument", {.words = "null buffer"});
        return false;
    }
    return true;
}

bool Call::indexFits(std::size_t size, jsize index) noexcept {
    if (index >= 0 && static_cast<std::size_t>(index) < size) return true;
    note("bad region", {.words = "index # of #", .numbers = {index, std::int64_t(size)}});
    state_.raise("java/lang/ArrayIndexOutOfBoundsException");
    return false;
}

bool Call::creationFails() noexcept {
    if (!state_.refuseCreation()) return false;
    state_.raise("java/lang/OutOfMemoryError");
    return true;
}

}  // namespace tavimero::jni
