// A JNI function table in which every slot holds a trap: a function of exactly the slot's
// type that reports the slot's name and answers zero.
#pragma once

#include <jni.h>

namespace tavimero::jni {

using TrapHandler = void (*)(JNIEnv* env, const char* slotName) noexcept;

// Fills every function slot of the table and keeps the handler in its reserved1 entry,
// so that each table may have its own.
void fillWithTraps(JNINativeInterface_& table, TrapHandler handler);

}  // namespace tavimero::jni
