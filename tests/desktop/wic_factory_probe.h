// What the library asks of the WIC factory that it creates. While a probe lives, the
// library's import of CoCreateInstance hands it a stand-in factory that passes every call
// on to WIC's own, records how scalers are set up and counts the stand-in objects (the
// factory and its scalers) that are still referenced by anyone.
#pragma once

#include <windows.h>
#include <wincodec.h>

#include <memory>
#include <vector>

#include "import_hooks.h"

namespace tavimero::testing {

struct FactoryRequest {
    CLSID clsid;
    IID iid;
    DWORD context;
};

struct ScalerSetUp {
    bool source;  // Initialize was given a source
    UINT width;
    UINT height;
    WICBitmapInterpolationMode mode;
};

// One at a time, on calls made from the thread that created it.
class WicFactoryProbe {
public:
    explicit WicFactoryProbe(HMODULE library);
    ~WicFactoryProbe();
    WicFactoryProbe(const WicFactoryProbe&) = delete;
    WicFactoryProbe& operator=(const WicFactoryProbe&) = delete;

    std::vector<FactoryRequest> factoryRequests() const;
    std::vector<ScalerSetUp> scalerSetUps() const;
    // Stand-in factories and scalers made for the library and not yet released by the
    // last holder, be it the library or a WIC object that it kept alive.
    int liveObjects() const;

private:
    std::unique_ptr<ImportHook> hook_;
};

}  // namespace tavimero::testing
