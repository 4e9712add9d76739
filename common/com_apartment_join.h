// The calling thread's membership of a COM apartment for the length of one call (Windows
// only). The thread leaves at the end only when this join succeeded (S_OK, or S_FALSE for
// one it was already in): a thread that sits in the other kind of apartment is left as it
// was.
#pragma once

#include <objbase.h>

namespace tavimero {

class ComApartmentJoin {
public:
    // model: COINIT_MULTITHREADED or COINIT_APARTMENTTHREADED, with other COINIT flags.
    explicit ComApartmentJoin(DWORD model) noexcept : result_(CoInitializeEx(nullptr, model)) {}
    ~ComApartmentJoin() {
        if (result_ == S_OK || result_ == S_FALSE) CoUninitialize();
    }
    ComApartmentJoin(const ComApartmentJoin&) = delete;
    ComApartmentJoin& operator=(const ComApartmentJoin&) = delete;

    // What CoInitializeEx answered.
    HRESULT result() const { return result_; }
    // The thread sits in the other kind of apartment (RPC_E_CHANGED_MODE).
    bool inOtherModel() const { return result_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT result_;
};

}  // namespace tavimero
