// The first tethering calls of a process and of a thread, when threads or memory run out:
// a failed call answers with its failure and a text, never an abort, and later calls work.
// In processes of their own, so that nothing before them has set up the library's state.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "wpd_exports.h"

namespace tavimero::testing {

namespace {

const std::wstring cameraId = L"camera-first-calls";

std::uintptr_t __cdecl refuseThread(void*, unsigned, unsigned(__stdcall*)(void*), void*, unsigned, unsigned*) {
    errno = EAGAIN;
    return 0;
}

HANDLE WINAPI refuseWin32Thread(SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE, void*, DWORD, DWORD*) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

bool openAndClose(FakeJvm& jvm) {
    const jlong handle = wpd().open(jvm.env(), nullptr, jvm.string(u"camera-first-calls"));
    wpd().close(jvm.env(), nullptr, handle);
    return handle != 0;
}

// Whatever the library needs no thread of its own for, a process that cannot start one still
// tethers; and a first call that met the refusal leaves nothing locked for the calls after it.
// A call that does not come back within the time fails the test and ends the process.
template <typename Call>
auto withinTime(Call&& call) {
    auto done = std::async(std::launch::async, std::forward<Call>(call));
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the call is blocked";
        std::fflush(stdout);
        ExitProcess(1);
    }
    return done.get();
}

TEST(FirstCall, NoThreadToBeHadStopsNeitherThisCallNorLaterOnes) {
    FakeJvm jvm;
    fakewpd::reset();
    fakewpd::addDevice(camera(cameraId));
    {
        const HMODULE library = tavimeroRaw().module();
        std::optional<ImportHook> noCrtThreads, noWin32Threads;
        if (importedAddress(library, "msvcrt.dll", "_beginthreadex") != nullptr)
            noCrtThreads.emplace(library, "msvcrt.dll", "_beginthreadex", reinterpret_cast<void*>(&refuseThread));
        if (importedAddress(library, "kernel32.dll", "CreateThread") != nullptr)
            noWin32Threads.emplace(library, "kernel32.dll", "CreateThread", reinterpret_cast<void*>(&refuseWin32Thread));
        EXPECT_TRUE(withinTime([&] { return openAndClose(jvm); }))
            << narrow(jvm.text(wpd().lastError(jvm.env(), nullptr)).value_or(u""));
    }
    EXPECT_TRUE(withinTime([&] { return openAndClose(jvm) && openAndClose(jvm); })) << "later calls";
}

// A thread's first call, with each of its allocations failing in turn: the call answers 0
// and the thread's text says why, even when the room for the text itself cannot be had.
TEST(FirstCall, FreshThreadsWhoseAllocationsFailAnswerWithAText) {
    FakeJvm jvm;
    fakewpd::reset();
    bool ownText = false, fallback = false;
    for (std::size_t n = 0; n < 64; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " failed");
        AllocationHooks memory(tavimeroRaw().module());
        memory.failAllocation(n);
        jlong handle = -1;
        std::optional<std::u16string> text;
        std::thread([&] {
            handle = wpd().open(jvm.env(), nullptr, jvm.string(u"\\\\?\\usb#a camera that is not plugged in"));
            text = jvm.text(wpd().lastError(jvm.env(), nullptr));
        }).join();
        EXPECT_EQ(handle, 0);
        ASSERT_TRUE(text.has_value());
        // A thread's first exception inside the library sets up the C++ runtime's exception state
        // for that thread, which the runtime keeps when it did not start the thread itself.
        if (*text != u"open (0x8007000E)") {
            EXPECT_EQ(memory.liveAllocations(), 0u) << "the thread's text goes with the thread";
        }
        if (!memory.allocationFailed()) {
            EXPECT_EQ(*text, u"Open (0x8007048F)");
            break;
        }
        if (*text == u"open (0x8007000E)")
            ownText = true;
        else if (*text == u"out of memory (0x8007000E)")
            fallback = true;
        else
            ADD_FAILURE() << narrow(*text);
    }
    EXPECT_TRUE(ownText) << "the call's own text when only its work lacked memory";
    EXPECT_TRUE(fallback) << "the fixed text when the room for the text could not be had";
}

}  // namespace

}  // namespace tavimero::testing
