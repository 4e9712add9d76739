// Before any test: the fake must be the server that COM activates for WPD's classes, and the
// library's one-time state (the apartment's keeper thread, this thread's error text) exists,
// so that no test counts it as its own.
#include <gtest/gtest.h>

#include "wpd_exports.h"

namespace tavimero::testing {

namespace {

class TetherEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IUnknown* values = nullptr;
        const HRESULT made = CoCreateInstance(CLSID_PortableDeviceValues, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IUnknown, reinterpret_cast<void**>(&values));
        ASSERT_EQ(made, S_OK) << "the fake WPD is not registered in this prefix (wine.tether.register)";
        const long before = fakewpd::liveObjects();
        values->Release();
        ASSERT_EQ(fakewpd::liveObjects(), before - 1) << "COM activated another copy of the fake than this one";
        CoUninitialize();

        FakeJvm jvm;
        fakewpd::reset();
        ASSERT_EQ(wpd().open(jvm.env(), nullptr, jvm.string(u"no such device")), 0);
        // The first exception thrown inside the library sets up the runtime's exception state
        // on this thread for good.
        AllocationHooks memory(tavimeroRaw().module());
        memory.failAllocation(0);
        ASSERT_EQ(wpd().open(jvm.env(), nullptr, jvm.string(u"no such device")), 0);
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new TetherEnvironment());

}  // namespace

}  // namespace tavimero::testing
