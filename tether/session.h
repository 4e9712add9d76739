// The record behind a session handle, and the process's table of them. Wpd.open enters the
// record, Wpd.close takes it out; every call on a handle holds a share of the record for
// its own duration, so the record goes, and the connection closes, when the last of them
// leaves.
#pragma once

#include <jni.h>
#include <wrl/client.h>

#include <memory>

#include "com_memory.h"
#include "event_queue.h"
#include "events.h"
#include "session_table.h"
#include "wpd_api.h"

namespace tavimero {

// The fields are set before the record is entered in the table and stay as they are until
// it goes, so calls on other threads read them without a lock.
struct TetherSession {
    TetherSession() = default;
    TetherSession(const TetherSession&) = delete;
    TetherSession& operator=(const TetherSession&) = delete;
    // Frees the cookie, lets go of the sink, closes the connection, then lets go of the queue
    // and the device: on whichever thread leaves last, close's or a device call's (hasEvents
    // and nextEvent take no share), each inside the multithreaded apartment. The device is
    // the free-threaded variant, the sink and queue are plain objects.
    ~TetherSession();

    Microsoft::WRL::ComPtr<IPortableDevice> device;  // the opened connection
    std::shared_ptr<Queue> queue;                     // shared with the sink
    Microsoft::WRL::ComPtr<Events> events;            // the reference the sink was created with
    TaskMem<wchar_t> cookie;                          // from Advise; null when the subscription failed
};

// The live sessions of the process. Never destroyed: sessions still open when the process
// ends are not closed from the library's unloading.
SessionTable<TetherSession>& sessions() noexcept;

// Ends the event subscription, when there is one (the cookie itself stays with the record).
void unsubscribe(TetherSession& session) noexcept;

}  // namespace tavimero
