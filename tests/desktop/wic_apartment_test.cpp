#include <objbase.h>

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

#include "import_hooks.h"
#include "library.h"
#include "wic_export_test.h"

namespace tavimero::testing {

namespace {

enum class Apartment { none, multithreaded, singleThreaded };

std::ostream& operator<<(std::ostream& out, Apartment apartment) {
    switch (apartment) {
        case Apartment::none: return out << "none";
        case Apartment::multithreaded: return out << "multithreaded";
        case Apartment::singleThreaded: return out << "single-threaded";
    }
    return out;
}

// The calling thread's own apartment; the process's implicit one counts as none.
Apartment currentApartment() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (CoGetApartmentType(&type, &qualifier) != S_OK) return Apartment::none;
    if (type == APTTYPE_MTA) return qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA ? Apartment::none : Apartment::multithreaded;
    return Apartment::singleThreaded;
}

// What the library asks of COM, seen through its imports.
struct ComCalls {
    std::mutex lock;
    std::vector<DWORD> models;
    std::vector<HRESULT> joins;
    int leaves = 0;
};
ComCalls comCalls;
decltype(&CoInitializeEx) realCoInitializeEx = nullptr;
decltype(&CoUninitialize) realCoUninitialize = nullptr;

HRESULT WINAPI recordingCoInitializeEx(void* reserved, DWORD model) {
    const HRESULT result = realCoInitializeEx(reserved, model);
    const std::scoped_lock hold(comCalls.lock);
    comCalls.models.push_back(model);
    comCalls.joins.push_back(result);
    return result;
}

void WINAPI recordingCoUninitialize() {
    realCoUninitialize();
    const std::scoped_lock hold(comCalls.lock);
    ++comCalls.leaves;
}

struct ApartmentCase {
    Apartment before;
    HRESULT join;  // what the library's own join gets
    int leaves;    // how often it leaves again
};

std::ostream& operator<<(std::ostream& out, const ApartmentCase& c) { return out << c.before; }

// With a file that decodes, and with one that fails half-way.
class WicDecodeApartment : public WicExportTest,
                           public ::testing::WithParamInterface<std::tuple<ApartmentCase, bool>> {};

// Each on a fresh thread, which the JVM might equally have put into COM before.
TEST_P(WicDecodeApartment, ThreadKeepsItsApartment) {
    const auto& [c, decodable] = GetParam();
    const std::filesystem::path& file = decodable ? gradient30x20Png() : textFile();  // written before any hook
    const HMODULE library = tavimeroRaw().module();
    const ImportHook joinHook(library, "ole32.dll", "CoInitializeEx", reinterpret_cast<void*>(&recordingCoInitializeEx));
    const ImportHook leaveHook(library, "ole32.dll", "CoUninitialize", reinterpret_cast<void*>(&recordingCoUninitialize));
    realCoInitializeEx = joinHook.original<std::remove_pointer_t<decltype(&CoInitializeEx)>>();
    realCoUninitialize = leaveHook.original<std::remove_pointer_t<decltype(&CoUninitialize)>>();
    comCalls.models.clear();
    comCalls.joins.clear();
    comCalls.leaves = 0;

    std::thread([&] {
        if (c.before != Apartment::none)
            ASSERT_EQ(CoInitializeEx(nullptr, c.before == Apartment::multithreaded ? COINIT_MULTITHREADED
                                                                                 : COINIT_APARTMENTTHREADED),
                      S_OK);
        ASSERT_EQ(currentApartment(), c.before);

        const std::optional<PixelArray> result = decode(file, 0);
        EXPECT_EQ(result.has_value(), decodable);
        if (result) EXPECT_EQ(result->pixels, opaque(gradientPixels()));
        EXPECT_EQ(currentApartment(), c.before);

        // The thread's own join is the only one left to undo.
        if (c.before != Apartment::none) CoUninitialize();
        EXPECT_EQ(currentApartment(), Apartment::none);
    }).join();

    EXPECT_EQ(comCalls.models, std::vector<DWORD>{COINIT_MULTITHREADED});
    EXPECT_EQ(comCalls.joins, std::vector<HRESULT>{c.join});
    EXPECT_EQ(comCalls.leaves, c.leaves);
}

INSTANTIATE_TEST_SUITE_P(Before, WicDecodeApartment,
                         ::testing::Combine(::testing::Values(ApartmentCase{Apartment::none, S_OK, 1},
                                                              ApartmentCase{Apartment::multithreaded, S_FALSE, 1},
                                                              ApartmentCase{Apartment::singleThreaded,
                                                                            RPC_E_CHANGED_MODE, 0}),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<ApartmentCase, bool>>& info) {
                             std::ostringstream name;
                             name << std::get<0>(info.param).before
                                  << (std::get<1>(info.param) ? "_decoding" : "_failing");
                             std::string text = name.str();
                             std::erase(text, '-');
                             return text;
                         });

}  // namespace

}  // namespace tavimero::testing
