#include "jni_traps.h"

#include <cstddef>

#include "jni_slots.h"

namespace tavimero::jni {

namespace {

#define TAVIMERO_COUNT_SLOT(name) +1
static_assert(4 TAVIMERO_JNI_SLOTS(TAVIMERO_COUNT_SLOT) == sizeof(JNINativeInterface_) / sizeof(void*),
              "jni_slots.h does not match jni.h");
#undef TAVIMERO_COUNT_SLOT

// Name::value() is the slot's name.
template <typename Name, typename Function>
struct Trap;
template <typename Name, typename R, typename... A>
struct Trap<Name, R (*)(JNIEnv*, A...)> {
    static R JNICALL call(JNIEnv* env, A...) noexcept {
        reinterpret_cast<TrapHandler>(env->functions->reserved1)(env, Name::value());
        return R();
    }
};
template <typename Name, typename R, typename... A>
struct Trap<Name, R (*)(JNIEnv*, A..., ...)> {
    static R JNICALL call(JNIEnv* env, A..., ...) noexcept {
        reinterpret_cast<TrapHandler>(env->functions->reserved1)(env, Name::value());
        return R();
    }
};

}  // namespace

void fillWithTraps(JNINativeInterface_& table, TrapHandler handler) {
    table.reserved1 = reinterpret_cast<void*>(handler);
// MinGW's va_list carries an attribute that a template argument drops; the type matches.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
#define TAVIMERO_TRAP_SLOT(name)                                      \
    {                                                                 \
        struct Name {                                                 \
            static const char* value() { return #name; }              \
        };                                                            \
        table.name = &Trap<Name, decltype(table.name)>::call;         \
    }
    TAVIMERO_JNI_SLOTS(TAVIMERO_TRAP_SLOT)
#undef TAVIMERO_TRAP_SLOT
#pragma GCC diagnostic pop
}

}  // namespace tavimero::jni
