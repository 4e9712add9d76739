// The threads of the field check's own that stand for JVM threads of other kinds: one that
// lives in a single-threaded apartment and never pumps messages (a Java thread on which some
// library joined an STA), one with a 1 MiB stack (a Java thread's default), and one that owns
// a window and pumps its messages (the application's UI thread).
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tavimero::check {

// Runs the work on a fresh thread whose stack reserves `stackBytes`, and waits for it; on the
// calling thread when no such thread can be made.
void onThreadWithStack(std::size_t stackBytes, const std::function<void()>& work);

// A thread in a single-threaded apartment that runs the work it is given, one at a time, and
// pumps no messages in between. A piece of work that does not come back within its time
// leaves the thread stuck: it is given no more, and lives on until the process ends.
class StaThread {
public:
    StaThread();
    ~StaThread();
    StaThread(const StaThread&) = delete;
    StaThread& operator=(const StaThread&) = delete;

    // The HRESULT of the thread's CoInitializeEx; a failure when no thread could be made.
    HRESULT apartment() const { return apartment_; }
    // False when the work did not come back within the timeout, or the thread is stuck.
    bool run(const std::function<void()>& work, std::chrono::milliseconds timeout);
    bool stuck() const { return stuck_; }

    struct Shared;  // with the thread, which outlives the object when stuck

private:
    std::shared_ptr<Shared> shared_;
    HRESULT apartment_ = E_FAIL;
    bool stuck_ = false;
};

// A top-level window of the check's own on a thread that pumps its messages, shown until the
// object goes.
class WindowThread {
public:
    explicit WindowThread(const wchar_t* title);
    ~WindowThread();
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    // Null when the window could not be made; `error()` then says why.
    HWND window() const { return window_; }
    const std::string& error() const { return error_; }
    DWORD threadId() const { return threadId_; }

private:
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    HWND window_ = nullptr;
    std::string error_;
};

}  // namespace tavimero::check
