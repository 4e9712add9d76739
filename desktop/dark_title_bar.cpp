// WindowsNative.darkTitleBar: asks the Desktop Window Manager for a dark title bar on one
// of the application's windows. dwmapi.dll is loaded for the call only, and only from the
// system directory, so that no DLL of that name beside the application can stand in for it.
#include <jni.h>
#include <windows.h>

#include <cstdint>

#include "guarded.h"
#include "owned_handle.h"

namespace tavimero {

namespace {

using SetWindowAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

// DWMWA_USE_IMMERSIVE_DARK_MODE, and the number that Windows 10 releases before 20H1 knew
// the same setting by.
constexpr DWORD darkModeAttribute = 20;
constexpr DWORD olderDarkModeAttribute = 19;

void darkTitleBar(jlong window) {
    const LoadedLibrary dwm(LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (dwm.get() == nullptr) return;
    const auto setAttribute =
        reinterpret_cast<SetWindowAttribute>(reinterpret_cast<void*>(GetProcAddress(dwm.get(), "DwmSetWindowAttribute")));
    if (setAttribute == nullptr) return;

    const auto handle = reinterpret_cast<HWND>(static_cast<std::intptr_t>(window));
    const BOOL on = TRUE;
    if (FAILED(setAttribute(handle, darkModeAttribute, &on, sizeof on)))
        setAttribute(handle, olderDarkModeAttribute, &on, sizeof on);
}

}  // namespace

}  // namespace tavimero

extern "C" JNIEXPORT void JNICALL Java_orvanel_tavimero_photo_platform_WindowsNative_darkTitleBar(JNIEnv*, jclass,
                                                                                                  jlong window) {
    tavimero::guarded(false, [&] {
        tavimero::darkTitleBar(window);
        return true;
    });
}
