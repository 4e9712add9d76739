/*
 * Runs work on threads with particular traits: a chosen stack reservation, a single-threaded
 * apartment, or a window with a message loop. Each is started with CreateThread and handed a
 * pointer, and who owns what it points to differs: the first and the last borrow from a creator
 * that waits, while the apartment thread gets a share of its own in the state. That thread takes
 * work from a queue under one mutex, and one condition variable signals both new work and finished
 * work. The window thread reports back once through an event and then pumps messages until its
 * window is destroyed.
 */
#include "check_threads.h"

#include <objbase.h>

#include <exception>
#include <utility>

namespace tavimero::check {

namespace {

// The function is borrowed, not owned: it stays valid because onThreadWithStack waits for the
// thread before it returns.
DWORD WINAPI runWork(void* parameter) {
    const auto* work = static_cast<const std::function<void()>*>(parameter);
    (*work)();
    return 0;
}

}  // namespace

void onThreadWithStack(std::size_t stackBytes, const std::function<void()>& work) {
    // The size is the reservation, as the JVM makes its threads' stacks; without the flag it
    // would be the commit, and the reservation the image's default.
    const HANDLE thread = CreateThread(nullptr, stackBytes, runWork, const_cast<std::function<void()>*>(&work),
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return work();
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

// Everything here is read and written under the mutex. `finished` counts the pieces of work that
// have come back, which is what run() waits on.
struct StaThread::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> work;
    bool ending = false;
    bool started = false;
    HRESULT apartment = E_FAIL;
    std::uint64_t finished = 0;
};

namespace {

DWORD WINAPI staMain(void* parameter) {
    // The holder on the heap carries one share across CreateThread's plain pointer. With that
    // share the thread can go on using the state after the StaThread is gone.
    auto* held = static_cast<std::shared_ptr<StaThread::Shared>*>(parameter);
    const std::shared_ptr<StaThread::Shared> shared = std::move(*held);
    delete held;
    const HRESULT joined = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        const std::lock_guard lock(shared->mutex);
        shared->apartment = joined;
        shared->started = true;
    }
    shared->changed.notify_all();
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(shared->mutex);
            shared->changed.wait(lock, [&] { return shared->ending || !shared->work.empty(); });
            // The wait ends with an empty queue only when the thread is told to end, so work
            // already queued is still run first.
            if (shared->work.empty()) break;
            next = std::move(shared->work.front());
            shared->work.pop_front();
        }
        // The work runs without the lock; otherwise run() could not wake at its timeout, nor the
        // destructor set `ending`, while a piece hangs.
        next();
        {
            const std::lock_guard lock(shared->mutex);
            ++shared->finished;
        }
        shared->changed.notify_all();
    }
    // CoUninitialize must match a successful CoInitializeEx only, and S_FALSE counts as success.
    if (SUCCEEDED(joined)) CoUninitialize();
    return 0;
}

}  // namespace

StaThread::StaThread() : shared_(std::make_shared<Shared>()) {
    auto* handed = new std::shared_ptr<Shared>(shared_);
    const HANDLE thread = CreateThread(nullptr, 0, staMain, handed, 0, nullptr);
    if (thread == nullptr) {
        delete handed;
        apartment_ = HRESULT_FROM_WIN32(GetLastError());
        // Without a thread nothing would take work from the queue, so run() has to refuse at once.
        stuck_ = true;
        return;
    }
    CloseHandle(thread);  // it ends by itself once told to, or with the process when stuck
    std::unique_lock lock(shared_->mutex);
    // Waiting for the thread's first report lets apartment() be read without a lock from then on.
    shared_->changed.wait(lock, [&] { return shared_->started; });
    apartment_ = shared_->apartment;
}

// Does not wait for the thread, which may be stuck for good; an idle one wakes, sees `ending` and
// leaves by itself.
StaThread::~StaThread() {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->ending = true;
    }
    shared_->changed.notify_all();
}

bool StaThread::run(const std::function<void()>& work, std::chrono::milliseconds timeout) {
    if (stuck_) return false;
    std::unique_lock lock(shared_->mutex);
    // The value `finished` will have once this piece is done: with 2 finished and an empty queue,
    // the ticket is 3. A piece being run is in neither number, so run() is for one caller at a
    // time.
    const std::uint64_t ticket = shared_->finished + shared_->work.size() + 1;
    // The queue keeps a copy of the function, but what it captures by reference must stay alive
    // even after a timeout, as the work may still be running.
    shared_->work.push_back(work);
    shared_->changed.notify_all();
    if (!shared_->changed.wait_for(lock, timeout, [&] { return shared_->finished >= ticket; })) stuck_ = true;
    return !stuck_;
}

namespace {

// Lives on the stack of WindowThread's constructor, which waits for `ready` before it reads the
// results.
struct WindowStart {
    const wchar_t* title;
    HANDLE ready;
    HWND window = nullptr;
    DWORD error = 0;
};

// WM_CLOSE goes to DefWindowProcW, which destroys the window; the WM_DESTROY that follows posts
// the quit message that ends the loop in windowMain.
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

DWORD WINAPI windowMain(void* parameter) {
    auto* start = static_cast<WindowStart*>(parameter);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"TavimeroCheckWindow";
    RegisterClassExW(&windowClass);  // a second window finds the class there already
    // The window is made on this thread because its messages go to the queue of the thread that
    // created it.
    const HWND window = CreateWindowExW(0, windowClass.lpszClassName, start->title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                        CW_USEDEFAULT, 480, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
    start->window = window;
    // The last error is kept per thread, so the creator could not ask for it itself.
    start->error = window == nullptr ? GetLastError() : 0;
    SetEvent(start->ready);  // `start` is the creator's: not touched after this
    if (window == nullptr) return 0;
    ShowWindow(window, SW_SHOWNORMAL);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

}  // namespace

WindowThread::WindowThread(const wchar_t* title) {
    WindowStart start{title, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    if (start.ready == nullptr) {
        error_ = "no event (error " + std::to_string(GetLastError()) + ")";
        return;
    }
    thread_ = CreateThread(nullptr, 0, windowMain, &start, 0, &threadId_);
    if (thread_ == nullptr) {
        error_ = "no thread (error " + std::to_string(GetLastError()) + ")";
    } else {
        WaitForSingleObject(start.ready, INFINITE);
        window_ = start.window;
        if (window_ == nullptr) error_ = "no window (error " + std::to_string(start.error) + ")";
    }
    CloseHandle(start.ready);
}

WindowThread::~WindowThread() {
    if (thread_ == nullptr) return;
    // Only the owning thread may destroy a window, so it is asked to. Posting does not wait for an
    // answer, as sending would.
    if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
    // A thread that cannot end within the time (a dialog still open on it) is left to the process's end.
    WaitForSingleObject(thread_, 5000);
    CloseHandle(thread_);
}

}  // namespace tavimero::check
