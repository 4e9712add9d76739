// Wpd.hasEvents and Wpd.nextEvent: the JVM's side of a session's event queue. Neither
// enters the apartment, since they use no COM object, and neither takes a share of the
// session: only its flag, or its queue. So the session's end, with the connection's Close
// (a driver round trip, or a hang), never falls to a thread that only polls or waits for
// events, which may be the JavaFX application thread; it falls to close or to a device call.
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
    const std::optional<bool> subscribed =
        livePart("hasEvents", handle, [](const TetherSession& session) { return static_cast<bool>(session.cookie); });
    return subscribed.value_or(false) ? JNI_TRUE : JNI_FALSE;
}

jstring nextEvent(JNIEnv* env, jlong handle, jint timeoutMs) {
    // The queue alone is held through the wait (the sink shares it too); a close meanwhile
    // ends the wait at once.
    const std::optional<std::shared_ptr<Queue>> shared =
        livePart("nextEvent", handle, [](const TetherSession& session) { return session.queue; });
    if (!shared) return nullptr;
    Queue& queue = **shared;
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
