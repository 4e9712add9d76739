#include "session.h"

#include <new>

#include "com_apartment_join.h"

// This library's own image, which a release thread keeps loaded while it runs.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace tavimero {

namespace {

// How often a release thread cancels again while a call's device operation is still under way.
constexpr DWORD cancelRepeatMs = 100;

HMODULE thisLibrary() noexcept { return reinterpret_cast<HMODULE>(&__ImageBase); }

// Frees the record where its last share goes, unless close handed it to a release thread.
void releaseRecord(TetherSession* session) noexcept {
    if (session->lastShareGone != nullptr)
        SetEvent(session->lastShareGone);
    else
        delete session;
}

// The release thread of a session that close found with calls inside. Its own reference to
// the library is let go only as the thread ends (FreeLibraryAndExitThread), so the library's
// code stays mapped under it, also while the JVM unloads the library.
DWORD WINAPI releaseWhenLeft(void* parameter) {
    auto* const session = static_cast<TetherSession*>(parameter);
    {
        const ComApartmentJoin apartment(COINIT_MULTITHREADED);
        // A call that looked at the flag just before close set it may start its operation
        // after close's Cancel; WPD cancels only what is pending, so it is cancelled again.
        for (;;) {
            const DWORD waited = WaitForSingleObject(session->lastShareGone, cancelRepeatMs);
            if (waited == WAIT_OBJECT_0) break;
            if (waited == WAIT_TIMEOUT && session->operating.load() > 0) session->device->Cancel();
            if (waited == WAIT_FAILED) Sleep(cancelRepeatMs);
        }
        const HANDLE gone = session->lastShareGone;
        delete session;
        CloseHandle(gone);
    }
    FreeLibraryAndExitThread(thisLibrary(), 0);
}

// Starts the release thread: false, leaving the release to the last share, when an event,
// a reference to the library or a thread cannot be had.
bool releaseAside(TetherSession& session) noexcept {
    const HANDLE gone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (gone == nullptr) return false;
    HMODULE kept = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&releaseWhenLeft),
                            &kept)) {
        CloseHandle(gone);
        return false;
    }
    // Set before the thread starts; the last share sees it, since the share that close drops
    // after this is counted down after it.
    session.lastShareGone = gone;
    // The process's default stack: the driver's Unadvise and Close are calls into WPD's own
    // code, whose needs are not documented.
    const HANDLE thread = CreateThread(nullptr, 0, &releaseWhenLeft, &session, 0, nullptr);
    if (thread == nullptr) {
        session.lastShareGone = nullptr;
        FreeLibrary(kept);
        CloseHandle(gone);
        return false;
    }
    CloseHandle(thread);
    return true;
}

}  // namespace

TetherSession::~TetherSession() {
    // The result is of no use: the session ends either way.
    if (cookie) device->Unadvise(cookie.get());
    cookie.reset();
    // The sink goes once WPD has dropped its references too, and with it its share of the queue.
    events.Reset();
    if (device) device->Close();
    queue.reset();
    device.Reset();
}

std::shared_ptr<TetherSession> newSessionRecord() {
    // Should the shared count's own allocation fail, the record is released at once.
    return std::shared_ptr<TetherSession>(new TetherSession(), &releaseRecord);
}

SessionTable<TetherSession>& sessions() noexcept {
    // Constructed in place on first use (the constructor allocates nothing) and never
    // destroyed.
    alignas(SessionTable<TetherSession>) static unsigned char storage[sizeof(SessionTable<TetherSession>)];
    static SessionTable<TetherSession>* const table = new (storage) SessionTable<TetherSession>();
    return *table;
}

void cancelCalls(TetherSession& session) noexcept {
    // Its result is of no use: the calls return with their step's failure either way.
    session.device->Cancel();
    // Without a thread of its own, the release falls to the last call that leaves.
    releaseAside(session);
}

}  // namespace tavimero
