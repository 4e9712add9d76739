// WindowsNative.keepAwake through the DLL. The power request is made once per process, so
// each test runs in a process of its own. Wine's own PowerCreateRequest gives the invalid
// handle; hooks on the DLL's imports stand in for a Windows that grants it.
#include <jni.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "fake_jvm.h"
#include "fresh_process.h"
#include "import_hooks.h"
#include "library.h"
#include "start_gate.h"

namespace tavimero::testing {

namespace {

using KeepAwakeExport = jboolean JNICALL(JNIEnv*, jclass, jboolean);

bool keepAwake(bool on) {
    static KeepAwakeExport* const call =
        tavimeroRaw().exportOf<KeepAwakeExport>("Java_orvanel_tavimero_photo_platform_WindowsNative_keepAwake");
    static FakeJvm jvm;
    const jboolean result = call(jvm.env(), nullptr, on ? JNI_TRUE : JNI_FALSE);
    EXPECT_TRUE(result == JNI_TRUE || result == JNI_FALSE) << int{result};
    return result == JNI_TRUE;
}

// A power request of the test's own, as a Windows that grants requests hands it out.
const HANDLE grantedRequest = reinterpret_cast<HANDLE>(0x7A11);

struct Change {
    bool set;  // PowerSetRequest, or PowerClearRequest
    HANDLE request;
    POWER_REQUEST_TYPE type;
    bool operator==(const Change&) const = default;
};

// What the DLL asks of the power functions, and how they answer.
struct PowerSystem {
    std::mutex lock;
    // Recorded.
    int creations = 0;
    ULONG contextVersion = 99;
    DWORD contextFlags = 0;
    std::wstring reason;
    HANDLE created = nullptr;
    std::vector<Change> changes;
    // Scripted; with passThrough, Wine's own functions answer.
    bool passThrough = false;
    bool changesSucceed = true;
    std::chrono::milliseconds delay{0};
    decltype(&PowerCreateRequest) realCreate = nullptr;
    decltype(&PowerSetRequest) realSet = nullptr;
    decltype(&PowerClearRequest) realClear = nullptr;
};
PowerSystem power;

HANDLE WINAPI hookedCreate(PREASON_CONTEXT context) {
    {
        const std::scoped_lock hold(power.lock);
        ++power.creations;
        power.contextVersion = context->Version;
        power.contextFlags = context->Flags;
        if (context->Flags & POWER_REQUEST_CONTEXT_SIMPLE_STRING) power.reason = context->Reason.SimpleReasonString;
    }
    std::this_thread::sleep_for(power.delay);
    const HANDLE handle = power.passThrough ? power.realCreate(context) : grantedRequest;
    const std::scoped_lock hold(power.lock);
    power.created = handle;
    return handle;
}

BOOL change(bool set, HANDLE request, POWER_REQUEST_TYPE type) {
    {
        const std::scoped_lock hold(power.lock);
        power.changes.push_back({set, request, type});
    }
    std::this_thread::sleep_for(power.delay);
    if (power.passThrough) return (set ? power.realSet : power.realClear)(request, type);
    return power.changesSucceed;
}
BOOL WINAPI hookedSet(HANDLE request, POWER_REQUEST_TYPE type) { return change(true, request, type); }
BOOL WINAPI hookedClear(HANDLE request, POWER_REQUEST_TYPE type) { return change(false, request, type); }

Change set() { return {true, grantedRequest, PowerRequestSystemRequired}; }
Change clear() { return {false, grantedRequest, PowerRequestSystemRequired}; }

// What `calls` racing calls of keepAwake(true) make of an unset request: one set, and each
// further call a renewal.
std::vector<Change> setAndRenewed(int calls) {
    std::vector<Change> changes{set()};
    for (int renewal = 1; renewal < calls; ++renewal) changes.insert(changes.end(), {clear(), set()});
    return changes;
}

class KeepAwake : public ::testing::Test {
protected:
    void SetUp() override {
        power.realCreate = createHook.original<std::remove_pointer_t<decltype(&PowerCreateRequest)>>();
        power.realSet = setHook.original<std::remove_pointer_t<decltype(&PowerSetRequest)>>();
        power.realClear = clearHook.original<std::remove_pointer_t<decltype(&PowerClearRequest)>>();
    }

    // Calls from threads that all start together; what each got back.
    static std::vector<bool> racing(int threads, bool on) {
        std::vector<char> results(threads);
        ::tavimero::testing::StartGate start(threads);
        {
            std::vector<std::jthread> callers;
            for (int i = 0; i < threads; ++i)
                callers.emplace_back([&, i] {
                    start.arriveAndWait();
                    results[i] = keepAwake(on);
                });
        }
        return {results.begin(), results.end()};
    }

    const HMODULE library = tavimeroRaw().module();
    const ImportHook createHook{library, "kernel32.dll", "PowerCreateRequest", reinterpret_cast<void*>(&hookedCreate)};
    const ImportHook setHook{library, "kernel32.dll", "PowerSetRequest", reinterpret_cast<void*>(&hookedSet)};
    const ImportHook clearHook{library, "kernel32.dll", "PowerClearRequest", reinterpret_cast<void*>(&hookedClear)};
};

// Wine's PowerCreateRequest refuses: every call is false, and the request is neither made
// again nor used.
TEST_F(KeepAwake, RequestThatCannotBeMadeMakesEveryCallFalse) {
    inFreshProcess([] {
        power.passThrough = true;
        for (const bool on : {true, true, false, true, false}) EXPECT_FALSE(keepAwake(on)) << "on = " << on;
        EXPECT_EQ(power.creations, 1);
        EXPECT_EQ(power.created, INVALID_HANDLE_VALUE) << "Wine's own PowerCreateRequest";
        EXPECT_EQ(power.contextVersion, ULONG{POWER_REQUEST_CONTEXT_VERSION});
        EXPECT_EQ(power.contextFlags, DWORD{POWER_REQUEST_CONTEXT_SIMPLE_STRING});
        EXPECT_EQ(power.reason, L"Tavimero Photo: exporting photos");
        EXPECT_EQ(power.changes, std::vector<Change>{});
    });
}

// A repeated on reaches the system again, as a clear and a set, so that the application can
// renew a request that a Modern Standby machine ended; a repeated off does not.
TEST_F(KeepAwake, RepeatedOnRenewsTheRequestRepeatedOffDoesNothing) {
    inFreshProcess([] {
        EXPECT_TRUE(keepAwake(true));
        EXPECT_TRUE(keepAwake(true));
        EXPECT_TRUE(keepAwake(false));
        EXPECT_TRUE(keepAwake(false));
        EXPECT_EQ(power.creations, 1);
        EXPECT_EQ(power.changes, (std::vector<Change>{set(), clear(), set(), clear()}));
    });
}

TEST_F(KeepAwake, OffAsTheFirstCallMakesTheRequestAndNoCall) {
    inFreshProcess([] {
        EXPECT_TRUE(keepAwake(false));
        EXPECT_EQ(power.creations, 1);
        EXPECT_EQ(power.changes, std::vector<Change>{});
    });
}

TEST_F(KeepAwake, RefusedChangeIsFalseAndLeavesTheStateAsItWas) {
    inFreshProcess([] {
        power.changesSucceed = false;
        EXPECT_FALSE(keepAwake(true));
        power.changesSucceed = true;
        EXPECT_TRUE(keepAwake(true));  // still off, so it asks again
        power.changesSucceed = false;
        EXPECT_FALSE(keepAwake(false));
        power.changesSucceed = true;
        EXPECT_TRUE(keepAwake(false));  // still on, so it asks again
        EXPECT_EQ(power.changes, (std::vector<Change>{set(), set(), clear(), clear()}));
    });
}

// The request is slow to come, so that every thread arrives while it is being made.
TEST_F(KeepAwake, ThreadsRacingOnTheFirstCallMakeOneRequest) {
    inFreshProcess([] {
        power.delay = std::chrono::milliseconds(50);
        EXPECT_EQ(racing(16, true), std::vector<bool>(16, true));
        EXPECT_EQ(power.creations, 1);
        EXPECT_EQ(power.changes, setAndRenewed(16));
    });
}

// The system is slow to answer, so that the threads would all find the state unchanged if
// nothing held them back: each renewal clears before it sets, and the request never stacks.
TEST_F(KeepAwake, ThreadsRacingNeverStackTheRequest) {
    inFreshProcess([] {
        EXPECT_TRUE(keepAwake(false));
        power.delay = std::chrono::milliseconds(5);
        EXPECT_EQ(racing(8, true), std::vector<bool>(8, true));
        EXPECT_EQ(racing(8, false), std::vector<bool>(8, true));
        std::vector<Change> expected = setAndRenewed(8);
        expected.push_back(clear());
        EXPECT_EQ(power.changes, expected);
    });
}

}  // namespace

}  // namespace tavimero::testing
