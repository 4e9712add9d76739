#include "check_jvm.h"

#include <new>
#include <utility>

#include "jni_environment.h"

namespace tavimero::check {

// The exports run on threads of the check's own (one at a time, or two at once in the
// overlapping steps), and WPD's threads never call JNI; the environment's lock keeps the
// state whole. Misuse is noted by kind and
// function alone: that names the fault in the step's line.
struct CheckJvmState final : jni::Environment {
    std::vector<std::string> misuse;

    void note(std::string_view kind, const char* function, const jni::Detail&) noexcept override {
        try {
            misuse.push_back(std::string(kind) + ": " + function);
        } catch (const std::bad_alloc&) {
            // The note is lost; the step still sees the call's null or zero result.
        }
    }

    bool knowsClass(std::string_view name) const noexcept override { return name == "java/lang/String"; }

    bool refuseCreation() noexcept override { return std::exchange(refuseNext, false); }

    bool refuseNext = false;
};

CheckJvm::CheckJvm() : state_(std::make_unique<CheckJvmState>()) {}

CheckJvm::~CheckJvm() = default;

JNIEnv* CheckJvm::env() { return state_->env(); }

jstring CheckJvm::string(std::u16string_view text) {
    return reinterpret_cast<jstring>(state_->make(jni::StringObject{std::u16string(text)}));
}

jbyteArray CheckJvm::byteArray(std::span<const std::uint8_t> items) {
    return reinterpret_cast<jbyteArray>(state_->make(std::vector<jbyte>(items.begin(), items.end())));
}

jintArray CheckJvm::intArray(std::span<const jint> items) {
    return reinterpret_cast<jintArray>(state_->make(std::vector<jint>(items.begin(), items.end())));
}

std::optional<std::u16string> CheckJvm::text(jobject string) const {
    return state_->read<jni::StringObject>(string, [](const auto& found) { return found.chars; });
}

std::optional<std::vector<std::uint8_t>> CheckJvm::bytes(jobject array) const {
    return state_->read<std::vector<jbyte>>(
        array, [](const auto& items) { return std::vector<std::uint8_t>(items.begin(), items.end()); });
}

std::optional<std::vector<jint>> CheckJvm::ints(jobject array) const {
    return state_->read<std::vector<jint>>(array, [](const auto& items) { return items; });
}

std::optional<std::vector<float>> CheckJvm::floats(jobject array) const {
    return state_->read<std::vector<jfloat>>(array, [](const auto& items) { return items; });
}

std::optional<std::vector<jobject>> CheckJvm::elements(jobject objectArray) const {
    return state_->read<jni::ObjectArray>(objectArray, [](const auto& found) { return found.items; });
}

void CheckJvm::forget(jobject object) {
    const std::lock_guard lock(state_->mutex);
    state_->forget(object);
}

std::string CheckJvm::takeException() {
    const std::lock_guard lock(state_->mutex);
    const jthrowable pending = state_->pendingHere();
    if (pending == nullptr) return {};
    const auto* thrown = state_->find<jni::Throwable>(pending);
    std::string name = thrown == nullptr ? "java/lang/Throwable" : thrown->className;
    state_->clearPendingHere();
    state_->forget(pending);
    return name;
}

std::size_t CheckJvm::threadsWithPendingException() const {
    const std::lock_guard lock(state_->mutex);
    return state_->pendingThreads();
}

void CheckJvm::failNextCreation() {
    const std::lock_guard lock(state_->mutex);
    state_->refuseNext = true;
}

std::vector<std::string> CheckJvm::takeMisuse() {
    const std::lock_guard lock(state_->mutex);
    return std::exchange(state_->misuse, {});
}

}  // namespace tavimero::check
