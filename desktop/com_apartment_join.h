// The calling thread's membership of a COM apartment for the length of one call. The
// thread leaves at the end only when this join succeeded (S_OK, or S_FALSE for one it was
// already in): a thread that sits in the other kind of apartment is left as it was.
#pragma once

#include <objbase.h>

namespace tavimero {

class ComApartmentJoin {
public:
    // model: COINIT_MULTITHREADED or COINIT_APARTMENTTHREADED.
    explicit ComApartmentJoin(DWORD model) noexcept : joined_(succeeded(CoInitializeEx(nullptr, model))) {}
    ~ComApartmentJoin() {
        if (joined_) CoUninitialize();
    }
    ComApartmentJoin(const ComApartmentJoin&) = delete;
    ComApartmentJoin& operator=(const ComApartmentJoin&) = delete;

private:
    static bool succeeded(HRESULT result) { return result == S_OK || result == S_FALSE; }

    bool joined_;
};

}  // namespace tavimero
