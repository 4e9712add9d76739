#include "com_apartment.h"

#include <objbase.h>

#include <mutex>
#include <new>
#include <thread>

namespace tavimero {

namespace {

std::once_flag keeperStarted;

// Owns nothing and never ends, so the apartment outlives every JVM thread that made objects in it.
void keepApartment() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (;;) Sleep(INFINITE);
}

}  // namespace

HRESULT ensureComApartment() noexcept {
    HRESULT started = S_OK;
    try {
        std::call_once(keeperStarted, [] { std::thread(keepApartment).detach(); });
    } catch (const std::bad_alloc&) {
        started = E_OUTOFMEMORY;
    } catch (...) {  // the thread could not be started
        started = E_FAIL;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    return started;
}

}  // namespace tavimero
