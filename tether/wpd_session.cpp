// Wpd.open, Wpd.close and Wpd.lastError: the tethering session and the thread's error text.
#include <jni.h>

#include <memory>
#include <new>

#include "com_apartment.h"
#include "guarded.h"
#include "open_device.h"
#include "tether_call.h"

namespace tavimero {

namespace {

using Microsoft::WRL::ComPtr;

// The record around an opened connection, subscribed to its events when the device lets it.
// Once the record holds the connection, the record closes it when it goes, also when a
// later step runs out of memory.
std::shared_ptr<TetherSession> newSession(const ComPtr<IPortableDevice>& device) {
    std::shared_ptr<TetherSession> session;
    try {
        session = newSessionRecord();
    } catch (...) {
        device->Close();
        throw;
    }
    session->device = device;
    session->queue = std::make_shared<Queue>();
    Events::create(session->queue, session->events);
    wchar_t* cookie = nullptr;
    // Without a subscription the session still works; it only never sees an event.
    if (SUCCEEDED(session->device->Advise(0, session->events.Get(), nullptr, &cookie))) session->cookie.reset(cookie);
    return session;
}

jlong open(JNIEnv* env, jstring deviceId) {
    ComPtr<IPortableDevice> device;
    {
        const std::optional<std::wstring> id = identifier("open", env, deviceId);
        if (!id) return 0;
        if (recordFailure("Open", openDevice(*id, device))) return 0;
    }
    const std::shared_ptr<TetherSession> session = newSession(device);
    // Not entered, the record ends its subscription and closes the connection as it goes.
    const SessionHandle handle = sessions().add(session);
    // Every handle up to 2^63 given out: a process could not open that many in its life.
    if (handle == 0) recordFailure("open", HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES));
    return handle;
}

// Returns at once, whatever other threads are doing with the session: the handle stops
// working, the session is marked closing (no call starts another device operation on it),
// waiters in nextEvent return null, and the operations of calls still inside are cancelled.
// With no call inside, the subscription ends and the connection closes here, before close
// returns, so the device can be opened again at once. With calls inside, both happen on a
// release thread once the last of them has left: a device that hangs every request would
// hold up the Unadvise (which the driver may queue behind the hung request) and the Close,
// and with them close itself, or the JVM thread of whichever call left last.
void close(jlong handle) {
    const ComApartment apartment;  // left last, after the record's release when that comes here
    const std::shared_ptr<TetherSession> session = sessions().remove(handle);
    if (!session) {  // not a live handle, or another close has it
        recordFailure("close", E_HANDLE);
        return;
    }
    session->closing.store(true);
    closeQueue(*session->queue);
    // Out of the table, the session is shared only by device calls that found it before.
    if (session.use_count() > 1) cancelCalls(*session);
}

jstring lastError(JNIEnv* env) {
    const char* text = errorText();
    return *text == '\0' ? nullptr : env->NewStringUTF(text);
}

}  // namespace

}  // namespace tavimero

extern "C" JNIEXPORT jlong JNICALL Java_orvanel_tavimero_photo_tether_Wpd_open(JNIEnv* env, jclass, jstring deviceId) {
    return tavimero::comTetherCall<jlong>("open", 0, [&] { return tavimero::open(env, deviceId); });
}

extern "C" JNIEXPORT void JNICALL Java_orvanel_tavimero_photo_tether_Wpd_close(JNIEnv*, jclass, jlong handle) {
    tavimero::guarded<bool>(false, [&] {
        tavimero::close(handle);
        return true;
    });
}

extern "C" JNIEXPORT jstring JNICALL Java_orvanel_tavimero_photo_tether_Wpd_lastError(JNIEnv* env, jclass) {
    return tavimero::guarded<jstring>(nullptr, [&] { return tavimero::lastError(env); });
}
