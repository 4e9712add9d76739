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
        session = std::make_shared<TetherSession>();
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
    SessionHandle handle = 0;
    try {
        handle = sessions().add(session);
    } catch (...) {
        unsubscribe(*session);
        throw;
    }
    // Every handle up to 2^63 given out: a process could not open that many in its life.
    if (handle == 0) {
        unsubscribe(*session);
        recordFailure("open", HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES));
    }
    return handle;
}

// Returns at once, whatever other threads are doing with the session: the handle stops
// working, waiters in nextEvent return null, the subscription ends, the device operations
// of calls still inside are cancelled, and the connection closes when the last of those
// calls leaves (here when there is none). A call stuck in a hung device therefore neither
// holds up close nor, once its driver heeds the cancel, keeps its thread and the connection.
void close(jlong handle) {
    const ComApartment apartment;  // left last, after the record's release when that comes here
    const std::shared_ptr<TetherSession> session = sessions().remove(handle);
    if (!session) {  // not a live handle, or another close has it
        recordFailure("close", E_HANDLE);
        return;
    }
    closeQueue(*session->queue);
    unsubscribe(*session);
    // Out of the table, the session is shared only by device calls that found it before;
    // Cancel ends what they have pending on the connection (WPD cancels nothing narrower),
    // and they return with their step's failure. Its result is of no use: the session ends
    // either way.
    if (session.use_count() > 1) session->device->Cancel();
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
