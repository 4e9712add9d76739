// Wpd.hasEvents and Wpd.nextEvent: the JVM's side of a session's event queue. Neither
// enters the apartment: they use no COM object of their own, and when the last share of a
// closed session leaves here, its release is valid on any thread.
#include <jni.h>

#include <memory>
#include <optional>
#include <string>

#include "guarded.h"
#include "jni_output.h"
#include "tether_call.h"

namespace tavimero {

namespace {

jboolean hasEvents(jlong handle) {
    const std::shared_ptr<TetherSession> session = liveSession("hasEvents", handle);
    return session != nullptr && session->cookie ? JNI_TRUE : JNI_FALSE;
}

jstring nextEvent(JNIEnv* env, jlong handle, jint timeoutMs) {
    // Held through the wait; a close meanwhile ends the wait at once.
    const std::shared_ptr<TetherSession> session = liveSession("nextEvent", handle);
    if (session == nullptr) return nullptr;
    Queue& queue = *session->queue;
    std::optional<std::u16string> text = takeEvent(queue, timeoutMs);
    if (!text) return nullptr;
    const jstring result = newString(env, std::u16string_view(*text));
    // The JVM is out of memory (its error is pending): the text waits for the next call.
    if (result == nullptr) returnEvent(queue, std::move(*text));
    return result;
}

}  // namespace

}  // namespace tavimero

extern "C" JNIEXPORT jboolean JNICALL Java_orvanel_tavimero_photo_tether_Wpd_hasEvents(JNIEnv*, jclass, jlong handle) {
    return tavimero::guarded<jboolean>(JNI_FALSE, [&] { return tavimero::hasEvents(handle); });
}

extern "C" JNIEXPORT jstring JNICALL Java_orvanel_tavimero_photo_tether_Wpd_nextEvent(JNIEnv* env, jclass,
                                                                                      jlong handle, jint timeoutMs) {
    return tavimero::guarded<jstring>(nullptr, [&] { return tavimero::nextEvent(env, handle, timeoutMs); });
}
