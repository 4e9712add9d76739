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
std::unique_ptr<TetherSession> newSession(const ComPtr<IPortableDevice>& device) {
    auto session = std::make_unique<TetherSession>();
    session->queue = std::make_shared<Queue>();
    session->device = device;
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
    try {
        return handleOf(newSession(device).release());
    } catch (...) {
        // Nothing was subscribed yet: the connection only has to be closed again.
        device->Close();
        throw;
    }
}

void close(jlong handle) {
    const ComApartment apartment;  // left last, after every release below
    std::unique_ptr<TetherSession> session(sessionOf(handle));
    if (!session) return;
    if (session->cookie) {
        session->device->Unadvise(session->cookie.get());
        session->cookie.reset();
    }
    // The sink goes once WPD has dropped its references too, and with it its share of the queue.
    session->events.Reset();
    session->device->Close();
    session->queue.reset();
    session->device.Reset();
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
