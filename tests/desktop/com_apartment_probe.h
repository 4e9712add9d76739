// What a call does to the calling thread's COM apartment: the thread's apartment as COM
// reports it, and the library's own CoInitializeEx and CoUninitialize calls, seen through
// hooks on its imports.
#pragma once

#include <objbase.h>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "import_hooks.h"
#include "library.h"

namespace tavimero::testing {

enum class Apartment { none, multithreaded, singleThreaded };

inline std::ostream& operator<<(std::ostream& out, Apartment apartment) {
    switch (apartment) {
        case Apartment::none: return out << "none";
        case Apartment::multithreaded: return out << "multithreaded";
        case Apartment::singleThreaded: return out << "single-threaded";
    }
    return out;
}

// For test names: "none", "multithreaded", "singlethreaded".
inline std::string apartmentName(Apartment apartment) {
    switch (apartment) {
        case Apartment::none: return "none";
        case Apartment::multithreaded: return "multithreaded";
        case Apartment::singleThreaded: return "singlethreaded";
    }
    return "unknown";
}

// The calling thread's own apartment; the process's implicit one counts as none.
inline Apartment currentApartment() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (CoGetApartmentType(&type, &qualifier) != S_OK) return Apartment::none;
    if (type == APTTYPE_MTA) return qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA ? Apartment::none : Apartment::multithreaded;
    return Apartment::singleThreaded;
}

// Puts the calling thread into an apartment as the JVM might have done before the call.
inline HRESULT enterApartment(Apartment apartment) {
    if (apartment == Apartment::none) return S_OK;
    return CoInitializeEx(nullptr,
                          apartment == Apartment::multithreaded ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED);
}

// What the library's join gets on a thread that was in `before`, for a call that joins
// `model`, and how often it must leave again.
struct ApartmentJoin {
    HRESULT result;
    int leaves;
};
inline ApartmentJoin expectedJoin(Apartment before, DWORD model) {
    const Apartment joined = model == COINIT_MULTITHREADED ? Apartment::multithreaded : Apartment::singleThreaded;
    if (before == Apartment::none) return {S_OK, 1};
    if (before == joined) return {S_FALSE, 1};
    return {RPC_E_CHANGED_MODE, 0};
}

// Records the library's joins and leaves while it lives; one at a time.
class ComCallRecorder {
public:
    ComCallRecorder()
        : join_(tavimeroRaw().module(), "ole32.dll", "CoInitializeEx", reinterpret_cast<void*>(&recordingJoin)),
          leave_(tavimeroRaw().module(), "ole32.dll", "CoUninitialize", reinterpret_cast<void*>(&recordingLeave)) {
        calls().realJoin = join_.original<std::remove_pointer_t<decltype(&CoInitializeEx)>>();
        calls().realLeave = leave_.original<std::remove_pointer_t<decltype(&CoUninitialize)>>();
        const std::scoped_lock hold(calls().lock);
        calls().models.clear();
        calls().joins.clear();
        calls().leaves = 0;
    }

    std::vector<DWORD> models() const {
        const std::scoped_lock hold(calls().lock);
        return calls().models;
    }
    std::vector<HRESULT> joins() const {
        const std::scoped_lock hold(calls().lock);
        return calls().joins;
    }
    int leaves() const {
        const std::scoped_lock hold(calls().lock);
        return calls().leaves;
    }

private:
    struct Calls {
        std::mutex lock;
        std::vector<DWORD> models;
        std::vector<HRESULT> joins;
        int leaves = 0;
        decltype(&CoInitializeEx) realJoin = nullptr;
        decltype(&CoUninitialize) realLeave = nullptr;
    };
    static Calls& calls() {
        static Calls recorded;
        return recorded;
    }

    static HRESULT WINAPI recordingJoin(void* reserved, DWORD model) {
        const HRESULT result = calls().realJoin(reserved, model);
        const std::scoped_lock hold(calls().lock);
        calls().models.push_back(model);
        calls().joins.push_back(result);
        return result;
    }
    static void WINAPI recordingLeave() {
        calls().realLeave();
        const std::scoped_lock hold(calls().lock);
        ++calls().leaves;
    }

    ImportHook join_;
    ImportHook leave_;
};

// The library joined `model` once and left again exactly when its join succeeded.
inline void expectOwnJoinAndLeave(const ComCallRecorder& calls, Apartment before, DWORD model) {
    const ApartmentJoin expected = expectedJoin(before, model);
    EXPECT_EQ(calls.models(), std::vector<DWORD>{model});
    EXPECT_EQ(calls.joins(), std::vector<HRESULT>{expected.result});
    EXPECT_EQ(calls.leaves(), expected.leaves);
}

// Runs the call on a fresh thread that starts in `before`, as the JVM might have left it,
// and checks that the thread is in it again afterwards.
inline void onThreadIn(Apartment before, const std::function<void()>& call) {
    std::thread([&] {
        ASSERT_EQ(enterApartment(before), S_OK);
        ASSERT_EQ(currentApartment(), before);
        call();
        EXPECT_EQ(currentApartment(), before);
        // The thread's own join is the only one left to undo.
        if (before != Apartment::none) CoUninitialize();
        EXPECT_EQ(currentApartment(), Apartment::none);
    }).join();
}

}  // namespace tavimero::testing
