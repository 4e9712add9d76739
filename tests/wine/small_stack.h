// A thread with a small stack, as the JVM gives its threads on Windows: a reserve of 1 MiB
// by default, less under -Xss. A call of the library that needs more ends the process.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

namespace tavimero::testing {

// Half the JVM's default.
inline constexpr std::size_t smallThreadStack = 512 * 1024;

// The stack that the calling thread has left below this frame.
[[gnu::noinline]] inline std::size_t stackLeft() {
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return reinterpret_cast<ULONG_PTR>(__builtin_frame_address(0)) - low;
}

namespace detail {

// Wine gives every thread at least 1 MiB, whatever reserve it asked for: the excess is
// taken up first, so that the body has no more stack than on Windows.
[[gnu::noinline]] inline void withSmallStack(const std::function<void()>& body) {
    const std::size_t left = stackLeft();
    if (left > smallThreadStack) {
        volatile char* excess = static_cast<char*>(__builtin_alloca(left - smallThreadStack));
        excess[0] = 0;
    }
    EXPECT_LE(stackLeft(), smallThreadStack);
    body();
}

}  // namespace detail

// Runs `body` on a new thread with that stack reserve and waits for it to end.
inline void onSmallStack(const std::function<void()>& body) {
    const auto run = [](void* context) -> DWORD {
        detail::withSmallStack(*static_cast<const std::function<void()>*>(context));
        return 0;
    };
    const HANDLE thread = CreateThread(nullptr, smallThreadStack, run, const_cast<std::function<void()>*>(&body),
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(thread, nullptr) << "error " << GetLastError();
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

}  // namespace tavimero::testing
