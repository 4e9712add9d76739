// The single-threaded COM apartment that ShellExecuteW asks its caller to be in: the
// shell may hand the start to a COM-based extension, and its remarks ask for
// CoInitializeEx(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE) first.
#pragma once

#include <objbase.h>

namespace tavimero::opener {

// Joins for its lifetime; leaves only when the join succeeded (S_OK, or S_FALSE on a
// thread that was in such an apartment already), so a thread in the multithreaded
// apartment is left as it was and the start goes on there.
class ShellApartment {
public:
    ShellApartment() noexcept : joined_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ShellApartment() {
        if (SUCCEEDED(joined_)) CoUninitialize();
    }
    ShellApartment(const ShellApartment&) = delete;
    ShellApartment& operator=(const ShellApartment&) = delete;

private:
    HRESULT joined_;
};

}  // namespace tavimero::opener
