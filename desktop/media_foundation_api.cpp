#include "media_foundation_api.h"

namespace tavimero {

namespace {

template <typename F>
bool lookUp(HMODULE module, const char* name, F& function) {
    function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return function != nullptr;
}

struct LoadedApi {
    MediaFoundationApi functions{};
    bool available = false;
};
LoadedApi loaded;

// Allocates nothing and cannot throw, so that the one-time initialisation can neither fail
// half-way nor stay locked.
BOOL CALLBACK loadApi(PINIT_ONCE, PVOID, PVOID*) noexcept {
    const HMODULE platform = LoadLibraryExW(L"mfplat.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (platform == nullptr) return TRUE;
    const HMODULE readWrite = LoadLibraryExW(L"mfreadwrite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    MediaFoundationApi& api = loaded.functions;
    loaded.available = readWrite != nullptr && lookUp(platform, "MFStartup", api.startup) &&
                       lookUp(platform, "MFShutdown", api.shutdown) &&
                       lookUp(platform, "MFCreateAttributes", api.createAttributes) &&
                       lookUp(platform, "MFCreateMediaType", api.createMediaType) &&
                       lookUp(readWrite, "MFCreateSourceReaderFromURL", api.createSourceReaderFromURL);
    // Nothing of an incomplete platform has run yet, so it may go again at once.
    if (!loaded.available) {
        if (readWrite != nullptr) FreeLibrary(readWrite);
        FreeLibrary(platform);
    }
    return TRUE;
}

}  // namespace

const MediaFoundationApi* mediaFoundationApi() noexcept {
    static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    InitOnceExecuteOnce(&once, loadApi, nullptr, nullptr);
    return loaded.available ? &loaded.functions : nullptr;
}

}  // namespace tavimero
