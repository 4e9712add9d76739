// The thread's room for its error text on Windows: a fiber-local slot, made once per
// process, holding a block that the thread's first recorded failure allocates and that the
// slot's callback frees when the thread ends. MinGW's thread_local is emulated and calls
// abort() when its own allocation fails at a thread's first touch, exactly when the text
// should say that memory ran out; this path never aborts and never blocks.
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "error_text.h"

namespace tavimero {

namespace {

// Stands in the slot of a thread whose room could not be allocated.
char lostMarker;

void WINAPI freeRoom(void* room) {
    if (room != &lostMarker) std::free(room);
}

std::atomic<DWORD> slot{FLS_OUT_OF_INDEXES};

// The slot's callback runs at every thread's end, also after a FreeLibrary of this library
// (the JVM frees a library when its class loader goes), so the library stays loaded for good
// once it has one. When it cannot be pinned, the rooms are not freed at thread end.
PFLS_CALLBACK_FUNCTION roomCallback() noexcept {
    HMODULE self = nullptr;
    const bool pinned = GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                           reinterpret_cast<LPCWSTR>(&freeRoom), &self);
    return pinned ? &freeRoom : nullptr;
}

// The slot, made by the first thread that needs it; FLS_OUT_OF_INDEXES while it cannot be
// made (a later call tries again).
DWORD errorSlot() noexcept {
    DWORD index = slot.load(std::memory_order_acquire);
    if (index != FLS_OUT_OF_INDEXES) return index;
    const DWORD made = FlsAlloc(roomCallback());
    if (made == FLS_OUT_OF_INDEXES) return made;
    if (slot.compare_exchange_strong(index, made, std::memory_order_acq_rel)) return made;
    FlsFree(made);  // another thread was first
    return index;
}

}  // namespace

char* threadErrorRoom(bool make) noexcept {
    const DWORD index = errorSlot();
    if (index == FLS_OUT_OF_INDEXES) return nullptr;
    void* held = FlsGetValue(index);
    if (held != nullptr && held != &lostMarker) return static_cast<char*>(held);
    if (!make) return nullptr;
    auto* room = static_cast<char*>(std::calloc(1, errorTextSize));
    if (room == nullptr) {
        FlsSetValue(index, &lostMarker);
        return nullptr;
    }
    if (!FlsSetValue(index, room)) {
        std::free(room);
        return nullptr;
    }
    return room;
}

bool lostText() noexcept {
    const DWORD index = slot.load(std::memory_order_acquire);
    return index != FLS_OUT_OF_INDEXES && FlsGetValue(index) == &lostMarker;
}

}  // namespace tavimero
