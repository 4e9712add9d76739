#include "session.h"

#include <new>

namespace tavimero {

TetherSession::~TetherSession() {
    cookie.reset();
    // The sink goes once WPD has dropped its references too, and with it its share of the queue.
    events.Reset();
    if (device) device->Close();
    queue.reset();
    device.Reset();
}

SessionTable<TetherSession>& sessions() noexcept {
    // Constructed in place on first use (the constructor allocates nothing) and never
    // destroyed.
    alignas(SessionTable<TetherSession>) static unsigned char storage[sizeof(SessionTable<TetherSession>)];
    static SessionTable<TetherSession>* const table = new (storage) SessionTable<TetherSession>();
    return *table;
}

void unsubscribe(TetherSession& session) noexcept {
    // The result is of no use: the session ends either way.
    if (session.cookie) session.device->Unadvise(session.cookie.get());
}

}  // namespace tavimero
