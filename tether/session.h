// The record behind a session handle, from Wpd.open to Wpd.close.
#pragma once

#include <jni.h>
#include <wrl/client.h>

#include <memory>

#include "com_memory.h"
#include "event_queue.h"
#include "events.h"
#include "wpd_api.h"

namespace tavimero {

struct TetherSession {
    Microsoft::WRL::ComPtr<IPortableDevice> device;  // the opened connection
    std::shared_ptr<Queue> queue;                     // shared with the sink
    Microsoft::WRL::ComPtr<Events> events;            // the reference the sink was created with
    TaskMem<wchar_t> cookie;                          // from Advise; null when the subscription failed
};

// The handle is the record's address; 0 stands for no session.
inline TetherSession* sessionOf(jlong handle) { return reinterpret_cast<TetherSession*>(handle); }
inline jlong handleOf(TetherSession* session) { return reinterpret_cast<jlong>(session); }

}  // namespace tavimero
