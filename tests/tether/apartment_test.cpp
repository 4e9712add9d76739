// The COM apartment of the tethering calls: each call leaves its thread in the apartment it
// found (none, single-threaded or multithreaded), and a session opened from a single-threaded
// apartment that never pumps a message still gets its events.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "wpd_exports.h"

namespace tavimero::testing {

namespace {

using fakewpd::Value;

const std::wstring cameraId = L"camera-apartments";

enum class Joined { none, singleThreaded, multithreaded };

struct Apartment {
    HRESULT hr;
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    bool operator==(const Apartment&) const = default;
};

Apartment current() {
    Apartment a{E_FAIL, APTTYPE_CURRENT, APTTYPEQUALIFIER_NONE};
    a.hr = CoGetApartmentType(&a.type, &a.qualifier);
    return a;
}

class Apartments : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        auto device = camera(cameraId);
        fakewpd::FakeObject object;
        object.properties = {{WPD_OBJECT_NAME, Value::string(L"IMG_0001.CR3")}};
        object.contents = std::make_shared<std::vector<std::uint8_t>>(1000, std::uint8_t{7});
        device.objects[L"o"] = object;
        openSession(device);
    }
};

// On a thread of its own that first joins `joined`: the apartment before and after the call
// are the same, and once the thread has left what it joined itself, it may enter either kind.
void onThread(Joined joined, const std::function<void()>& call) {
    std::thread([&] {
        const DWORD model = joined == Joined::singleThreaded ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
        if (joined != Joined::none) { ASSERT_EQ(CoInitializeEx(nullptr, model), S_OK); }
        const Apartment before = current();
        call();
        EXPECT_EQ(current(), before) << "the call left the thread in another apartment";
        if (joined != Joined::none) CoUninitialize();
        const DWORD other = joined == Joined::singleThreaded ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED;
        EXPECT_EQ(CoInitializeEx(nullptr, other), S_OK) << "the call kept the thread joined";
        CoUninitialize();
    }).join();
}

TEST_F(Apartments, EveryCallLeavesTheThreadAsItFoundIt) {
    JNIEnv* env = jvm.env();
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"open and close", [&] {
             const jlong own = open(u"camera-apartments");
             EXPECT_NE(own, 0);
             close(own);
         }},
        {"deviceIds", [&] { EXPECT_NE(wpd().deviceIds(env, nullptr), nullptr); }},
        {"describe", [&] { EXPECT_NE(wpd().describe(env, nullptr, jvm.string(u"camera-apartments")), nullptr); }},
        {"objectName", [&] { EXPECT_NE(wpd().objectName(env, nullptr, handle, jvm.string(u"o")), nullptr); }},
        {"download", [&] { EXPECT_NE(wpd().download(env, nullptr, handle, jvm.string(u"o")), nullptr); }},
        {"command", [&] {
             EXPECT_NE(wpd().command(env, nullptr, handle, 0x1001, jvm.intArray(std::vector<jint>{}), JNI_FALSE, nullptr),
                       nullptr);
         }},
        {"a failed call", [&] { EXPECT_EQ(open(u"no such device"), 0); }},
    };
    for (const auto& [name, call] : calls)
        for (const Joined joined : {Joined::none, Joined::singleThreaded, Joined::multithreaded}) {
            SCOPED_TRACE(std::string(name) + " from a thread in " +
                         (joined == Joined::none ? "no apartment"
                          : joined == Joined::singleThreaded ? "a single-threaded apartment"
                                                             : "the multithreaded apartment"));
            onThread(joined, call);
        }
}

// The JavaFX application thread sits in a single-threaded apartment. A session opened there
// gets its events on WPD's threads even while that thread does not pump a message: the sink
// is agile, so no event waits for the apartment's message loop.
TEST_F(Apartments, SessionOpenedInASingleThreadedApartmentThatNeverPumpsGetsItsEvents) {
    HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE checked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    jlong session = 0;
    std::thread sta([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        session = open(u"camera-apartments");
        SetEvent(opened);
        WaitForSingleObject(checked, INFINITE);  // no message is pumped meanwhile
        // Served from here on, so that a test that fails does not leave the firing thread stuck.
        MSG message;
        while (MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT) == WAIT_OBJECT_0)
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        close(session);
        CoUninitialize();
    });
    WaitForSingleObject(opened, INFINITE);
    ASSERT_NE(session, 0);
    const unsigned firing = fakewpd::startFiring(
        cameraId, {fakewpd::Values{{WPD_EVENT_PARAMETER_EVENT_ID, Value::guid(WPD_EVENT_OBJECT_ADDED)},
                                   {WPD_OBJECT_ID, Value::string(L"o1")}}});
    EXPECT_EQ(nextEvent(session, 5000), u"added\to1");
    SetEvent(checked);
    fakewpd::finishFiring(firing);
    sta.join();
    CloseHandle(opened);
    CloseHandle(checked);
}

}  // namespace

}  // namespace tavimero::testing
