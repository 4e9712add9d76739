// The record behind a session handle, and the process's table of them. Wpd.open enters the
// record, Wpd.close takes it out; every call on a handle holds a share of the record for
// its own duration, so the record goes, and the connection closes, when the last of them
// leaves.
#pragma once

#include <jni.h>
#include <wrl/client.h>

#include <atomic>
#include <memory>
#include <utility>

#include "com_memory.h"
#include "event_queue.h"
#include "events.h"
#include "session_table.h"
#include "wpd_api.h"

namespace tavimero {

// The fields are set before the record is entered in the table and stay as they are until
// it goes, so calls on other threads read them without a lock; the flags and the count are
// atomic.
struct TetherSession {
    TetherSession() = default;
    TetherSession(const TetherSession&) = delete;
    TetherSession& operator=(const TetherSession&) = delete;
    // Ends the event subscription (Unadvise, which WPD requires of every client that advised),
    // frees the cookie, lets go of the sink, closes the connection, then lets go of the queue
    // and the device, inside the multithreaded apartment of the thread it runs on: close's,
    // or the release thread's when close had calls to cancel (newSessionRecord).
    ~TetherSession();

    Microsoft::WRL::ComPtr<IPortableDevice> device;  // the opened connection
    std::shared_ptr<Queue> queue;                     // shared with the sink
    Microsoft::WRL::ComPtr<Events> events;            // the reference the sink was created with
    TaskMem<wchar_t> cookie;                          // from Advise; null when the subscription failed

    // Set by close before anything else: from then on no call starts a device operation.
    std::atomic<bool> closing{false};
    // Device operations under way, each counted from just before it looks at `closing`.
    std::atomic<unsigned> operating{0};
    // Set by close when it hands the release to a thread of its own: signalled, instead of the
    // record being freed, when the last share goes.
    HANDLE lastShareGone = nullptr;
};

// A new, empty record under shared ownership, freed on the thread that drops its last share,
// or handed to the release thread that close started for it. Throws std::bad_alloc.
std::shared_ptr<TetherSession> newSessionRecord();

// The live sessions of the process. Never destroyed: sessions still open when the process
// ends are not closed from the library's unloading.
SessionTable<TetherSession>& sessions() noexcept;

// One device operation of a call: what it answers, or ERROR_CANCELLED without starting it
// once the session is closing. Counted while under way, so that close's release thread can
// cancel one that looked at the flag just before close set it and started after close's
// Cancel.
template <typename Operation>
HRESULT deviceStep(TetherSession& session, Operation&& operation) {
    struct UnderWay {
        std::atomic<unsigned>& count;
        explicit UnderWay(std::atomic<unsigned>& c) noexcept : count(c) { ++count; }
        ~UnderWay() { --count; }
        UnderWay(const UnderWay&) = delete;
        UnderWay& operator=(const UnderWay&) = delete;
    } const underWay(session.operating);
    if (session.closing.load()) return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    return std::forward<Operation>(operation)();
}

// What close does for the calls still inside the session once it is marked closing: cancels
// the operations pending on the connection and hands the record's release to a thread of its
// own, which cancels again while an operation is still under way and, once the last call has
// left, ends the subscription and closes the connection there (either of which may wait for a
// wedged device). Nothing here waits.
void cancelCalls(TetherSession& session) noexcept;

}  // namespace tavimero
