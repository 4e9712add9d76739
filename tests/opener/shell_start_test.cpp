// The start of the application from a COM apartment as ShellExecuteW's remarks ask
// (CoInitializeEx with COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), left again only
// when that join succeeded. This program's own imports of ShellExecuteW, CoInitializeEx
// and CoUninitialize, which the opener's code linked into it calls, are hooked.
#include "application_start.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "import_hooks.h"
#include "temp_folder.h"

namespace tavimero::opener {
namespace {

using tavimero::testing::ImportHook;

enum class Apartment { none, multithreaded, singleThreaded };

// Found by argument-dependent lookup, so that a failed comparison of apartments prints a name
// instead of a number.
std::ostream& operator<<(std::ostream& out, Apartment apartment) {
    switch (apartment) {
        case Apartment::none: return out << "none";
        case Apartment::multithreaded: return out << "multithreaded";
        case Apartment::singleThreaded: return out << "single-threaded";
    }
    return out;
}

// The process's implicit multithreaded apartment counts as none.
Apartment currentApartment() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    // A thread that has joined no apartment gets CO_E_NOTINITIALIZED here, which is a normal
    // answer for these tests and not an error.
    if (CoGetApartmentType(&type, &qualifier) != S_OK) return Apartment::none;
    if (type == APTTYPE_MTA) return qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA ? Apartment::none : Apartment::multithreaded;
    // Covers APTTYPE_STA and also APTTYPE_MAINSTA, which COM reports for the first single-threaded
    // apartment of the process.
    return Apartment::singleThreaded;
}

// What the hooks saw during one test. The hooks are plain functions without a context argument, so
// they share this state through the global below.
struct Recorded {
    // Joins and leaves count only while this is set; the test's own CoInitializeEx and
    // CoUninitialize pass through the same hooks and must stay out of the record.
    bool armed = false;
    std::vector<DWORD> joins;  // the flags of each CoInitializeEx
    int leaves = 0;
    int starts = 0;
    // Empty until ShellExecuteW is reached, which keeps "no start" apart from "started in no
    // apartment".
    std::optional<Apartment> apartmentAtStart;
    decltype(&CoInitializeEx) realJoin = nullptr;
    decltype(&CoUninitialize) realLeave = nullptr;
};
Recorded recorded;

// The flags are recorded before the call is passed on, so a join that COM refuses is listed too.
HRESULT WINAPI recordingJoin(LPVOID reserved, DWORD flags) {
    if (recorded.armed) recorded.joins.push_back(flags);
    return recorded.realJoin(reserved, flags);
}
void WINAPI recordingLeave() {
    if (recorded.armed) ++recorded.leaves;
    recorded.realLeave();
}
// Launches nothing. It runs on the calling thread, so the apartment it notes is the one the start
// was made from.
HINSTANCE WINAPI recordingShellExecute(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) {
    ++recorded.starts;
    recorded.apartmentAtStart = currentApartment();
    return reinterpret_cast<HINSTANCE>(42);  // above 32: started
}

class ShellStart : public ::testing::TestWithParam<Apartment> {
protected:
    // The hooks are members and so are in place before this body runs. The reset has to come
    // first, because it also clears the two pointers that the recording functions forward to.
    ShellStart() {
        recorded = Recorded{};
        recorded.realJoin = join.original<std::remove_pointer_t<decltype(&CoInitializeEx)>>();
        recorded.realLeave = leave.original<std::remove_pointer_t<decltype(&CoUninitialize)>>();
    }

    // startApplication on a fresh thread that sits in `before`; the thread's apartment
    // afterwards.
    Apartment startFrom(Apartment before) {
        Apartment after = Apartment::none;
        // Apartment membership belongs to a thread, so a fresh one gives each case a known
        // beginning. A failed ASSERT leaves only the lambda; the test then stops at its check for
        // one start.
        std::thread([&] {
            if (before != Apartment::none) {
                ASSERT_TRUE(SUCCEEDED(CoInitializeEx(
                    nullptr, before == Apartment::multithreaded ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED)));
            }
            std::vector<wchar_t> scratch(32'768);
            recorded.armed = true;
            startApplication((folder / L"starting").wstring(), scratch);
            recorded.armed = false;
            // Taken before the test's own CoUninitialize, which would hide whether
            // startApplication left the apartment unchanged.
            after = currentApartment();
            if (before != Apartment::none) CoUninitialize();
        }).join();
        return after;
    }

    const HMODULE self = GetModuleHandleW(nullptr);
    // Members are initialised in the order of declaration, so `self` must stay above the hooks
    // that use it.
    const ImportHook join{self, "ole32.dll", "CoInitializeEx", reinterpret_cast<void*>(&recordingJoin)};
    const ImportHook leave{self, "ole32.dll", "CoUninitialize", reinterpret_cast<void*>(&recordingLeave)};
    const ImportHook shellExecute{self, "shell32.dll", "ShellExecuteW", reinterpret_cast<void*>(&recordingShellExecute)};
    tavimero::testing::TempFolder folder;
};

TEST_P(ShellStart, JoinsASingleThreadedApartmentAroundTheStartAndLeavesWhatItJoined) {
    const Apartment before = GetParam();
    const Apartment after = startFrom(before);
    ASSERT_EQ(recorded.starts, 1);
    EXPECT_EQ(recorded.joins, std::vector<DWORD>{COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE});
    // A thread of the multithreaded apartment cannot join another; the start goes on there.
    EXPECT_EQ(recorded.apartmentAtStart,
              before == Apartment::multithreaded ? Apartment::multithreaded : Apartment::singleThreaded);
    // In a single-threaded thread the join returns S_FALSE, which is still a success and needs its
    // own leave: the count goes 1, 2, 1. In a multithreaded one it fails with RPC_E_CHANGED_MODE,
    // and a leave would give up the caller's own membership.
    EXPECT_EQ(recorded.leaves, before == Apartment::multithreaded ? 0 : 1);
    EXPECT_EQ(after, before) << "the thread is left in the apartment it was in";
}

INSTANTIATE_TEST_SUITE_P(Before, ShellStart,
                         ::testing::Values(Apartment::none, Apartment::singleThreaded, Apartment::multithreaded),
                         [](const ::testing::TestParamInfo<Apartment>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, hence no hyphen as in the printed form.
                             switch (info.param) {
                                 case Apartment::none: return "none";
                                 case Apartment::singleThreaded: return "singlethreaded";
                                 case Apartment::multithreaded: return "multithreaded";
                             }
                             return "unknown";
                         });

}  // namespace
}  // namespace tavimero::opener
