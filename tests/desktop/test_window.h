// A plain top-level window of the test's own, as the application's frames are; never shown,
// as neither the title bar nor the dialog owner needs it to be (and Wine would wait for a
// window manager when hiding it again).
#pragma once

#include <windows.h>

namespace tavimero::testing {

class TestWindow {
public:
    TestWindow() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"TavimeroTestWindow";
        RegisterClassW(&windowClass);  // fails harmlessly when registered before
        handle_ = CreateWindowExW(0, windowClass.lpszClassName, L"Tavimero Photo", WS_OVERLAPPEDWINDOW, 40, 40, 640,
                                  480, nullptr, nullptr, windowClass.hInstance, nullptr);
    }
    ~TestWindow() {
        if (handle_ != nullptr) DestroyWindow(handle_);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND get() const { return handle_; }

private:
    HWND handle_ = nullptr;
};

}  // namespace tavimero::testing
