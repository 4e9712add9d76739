// IUnknown for a COM object of the test's own that implements one interface (and what that
// interface derives from, as `answers` says); it goes with its last reference.
#pragma once

#include <unknwn.h>

#include <atomic>

namespace tavimero::testing {

template <typename Interface>
class ComObject : public Interface {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid != IID_IUnknown && !answers(iid)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~ComObject() = default;
    virtual bool answers(REFIID iid) const { return iid == __uuidof(Interface); }

private:
    std::atomic<ULONG> references_{1};
};

}  // namespace tavimero::testing
