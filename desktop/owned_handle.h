// Sole owner of a Windows handle that one function gives back (a loaded library, a kernel
// object), released on every path; null counts as none.
#pragma once

#include <windows.h>

namespace tavimero {

template <typename Handle, auto release>
class OwnedHandle {
public:
    explicit OwnedHandle(Handle handle) noexcept : handle_(handle) {}
    ~OwnedHandle() {
        if (handle_ != nullptr) release(handle_);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    Handle get() const { return handle_; }

private:
    Handle handle_;
};

using LoadedLibrary = OwnedHandle<HMODULE, &FreeLibrary>;
using KernelHandle = OwnedHandle<HANDLE, &CloseHandle>;

}  // namespace tavimero
