// A camera that hangs in the middle of a call: neither a close of its session on another
// thread nor the calls of other sessions wait for it; close cancels it, and the session ends
// once the hung call has come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "wpd_exports.h"

namespace tavimero::testing {

namespace {

// What close and the calls of other sessions may take while a call of the hung camera waits.
constexpr auto unhinderedBound = std::chrono::seconds(1);

const std::wstring hungId = L"camera-hung";
const std::wstring otherId = L"camera-other";

fakewpd::FakeDevice cameraWithPhoto(const std::wstring& id) {
    auto device = camera(id);
    fakewpd::FakeObject photo;
    photo.contents = std::make_shared<std::vector<std::uint8_t>>(300000, 0x42);
    photo.properties = {{WPD_OBJECT_NAME, fakewpd::Value::string(L"IMG_0002")}};
    device.objects[L"photo"] = photo;
    device.mtp.data = std::vector<std::uint8_t>(300000, 0x24);
    device.mtp.totalSize = fakewpd::Value::ui4(300000);
    return device;
}

// A call on a session, as a thread of the JVM makes it: whether it gave a result, and the
// error text that it left on its own thread.
struct Outcome {
    bool produced;
    std::optional<std::u16string> error;
};

struct HungCall {
    const char* step;  // where the camera hangs
    bool (*call)(FakeJvm&, jlong);
    const char16_t* cancelled;  // the call's text when close cancels it
    bool producedWhenCancelled;
};

const HungCall hungCalls[] = {
    {"Read", [](FakeJvm& jvm, jlong h) { return wpd().download(jvm.env(), nullptr, h, jvm.string(u"photo")) != nullptr; },
     u"Read (0x800704C7)", false},
    {"GetValues",
     [](FakeJvm& jvm, jlong h) { return wpd().objectName(jvm.env(), nullptr, h, jvm.string(u"photo")) != nullptr; },
     u"GetValues (0x800704C7)", false},
    // A failed read ends the data phase and the call replies with what came before it.
    {"SendCommand:ReadData",
     [](FakeJvm& jvm, jlong h) {
         return wpd().command(jvm.env(), nullptr, h, 0x9002, jvm.intArray({}), JNI_TRUE, nullptr) != nullptr;
     },
     u"ReadData (0x800704C7)", true},
};

using Hang = TetherTest;

// A driver that does not heed the cancel: close still returns at once, and the session ends
// once the hung call has come back.
TEST_F(Hang, NeitherCloseNorOtherSessionsWaitForAHungCall) {
    for (const HungCall& c : hungCalls) {
        SCOPED_TRACE(c.step);
        fakewpd::reset();
        fakewpd::addDevice(cameraWithPhoto(hungId));
        fakewpd::addDevice(cameraWithPhoto(otherId));
        const jlong hung = open(u"camera-hung");
        const jlong other = open(u"camera-other");
        ASSERT_NE(hung, 0);
        ASSERT_NE(other, 0);
        const unsigned hang = fakewpd::hangStep(c.step, 0, false);
        auto held = std::async(std::launch::async, [&] { return c.call(jvm, hung); });
        ASSERT_TRUE(fakewpd::waitUntilHung(hang, std::chrono::seconds(5)));

        // Every call of the other session, and discovery, go on. Each wait is bounded: should one
        // wait for the hung call, the hang is let go so that the test fails instead of hanging.
        auto others = std::async(std::launch::async, [&] {
            EXPECT_TRUE(c.call(jvm, other));
            EXPECT_NE(wpd().download(jvm.env(), nullptr, other, jvm.string(u"photo")), nullptr);
            EXPECT_NE(wpd().deviceIds(jvm.env(), nullptr), nullptr);
            EXPECT_NE(wpd().describe(jvm.env(), nullptr, jvm.string(u"camera-hung")), nullptr);
            fakewpd::fireEvents(otherId, {fakewpd::Values{{WPD_EVENT_PARAMETER_EVENT_ID,
                                                           fakewpd::Value::guid(WPD_EVENT_DEVICE_REMOVED)}}});
            EXPECT_EQ(nextEvent(other, 1000), u"removed");
        });
        const bool othersWent = others.wait_for(unhinderedBound) == std::future_status::ready;
        EXPECT_TRUE(othersWent) << "the other session waited for the hung call";

        // The hung session's own close, on another thread, does not wait for the hung call.
        auto closing = std::async(std::launch::async, [&] { close(hung); });
        const bool closed = closing.wait_for(unhinderedBound) == std::future_status::ready;
        EXPECT_TRUE(closed) << "close waited for the hung call";
        EXPECT_EQ(held.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "still hung";
        EXPECT_EQ(fakewpd::openConnections(), 2) << "the hung call still has its connection";

        // Let go, the call comes back, and the last to leave the closed session ends it.
        fakewpd::releaseHang(hang);
        ASSERT_EQ(held.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        held.get();
        others.get();
        closing.get();
        close(other);
        EXPECT_EQ(fakewpd::openConnections(), 0) << "no session lives on";
    }
}

// close cancels the operations pending on the connection, after ending the subscription:
// the hung call comes back within the bound with its step's ERROR_CANCELLED, and the
// connection closes as it leaves, without the hang ever being let go.
TEST_F(Hang, CloseCancelsTheHungCall) {
    for (const HungCall& c : hungCalls) {
        SCOPED_TRACE(c.step);
        fakewpd::reset();
        fakewpd::addDevice(cameraWithPhoto(hungId));
        const jlong hung = open(u"camera-hung");
        ASSERT_NE(hung, 0);
        const unsigned hang = fakewpd::hangStep(c.step);
        auto held = std::async(std::launch::async, [&] {
            const bool produced = c.call(jvm, hung);
            return Outcome{produced, lastError()};
        });
        ASSERT_TRUE(fakewpd::waitUntilHung(hang, std::chrono::seconds(5)));

        const auto closing = std::chrono::steady_clock::now();
        close(hung);
        const bool returned = held.wait_for(unhinderedBound) == std::future_status::ready;
        EXPECT_TRUE(returned) << "the hung call was not cancelled";
        if (!returned) fakewpd::releaseHang(hang);  // so that the test fails instead of hanging
        const Outcome outcome = held.get();
        EXPECT_LT(std::chrono::steady_clock::now() - closing, unhinderedBound);
        EXPECT_EQ(outcome.produced, c.producedWhenCancelled);
        EXPECT_EQ(outcome.error, c.cancelled);
        EXPECT_EQ(fakewpd::openConnections(), 0) << "the connection closed with the call's leaving";

        const std::vector<std::string> calls = fakewpd::calls();
        const auto unadvised = std::ranges::find(calls, "Unadvise");
        const auto cancelled = std::ranges::find(calls, "Cancel");
        EXPECT_NE(cancelled, calls.end());
        EXPECT_LT(unadvised, cancelled) << "Cancel after Unadvise";
        EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), (std::vector<std::string>{"Close", "~Device"}));
        fakewpd::releaseHang(hang);
    }
}

// A camera whose Close takes 2 s (a driver round trip that drags): threads that close wakes
// from nextEvent, or that poll hasEvents and nextEvent meanwhile, as the JavaFX application
// thread may, return at once, and Close runs on the closing thread. Several at a time, so
// that one of them would be the last to leave the session if any of them held it.
TEST_F(Hang, ASlowCloseRunsOnTheClosingThread) {
    using namespace std::chrono;
    struct Case {
        const char* name;
        bool subscribed;
        bool polling;
    };
    const Case cases[] = {
        {"waiters", true, false},
        {"waiters, no subscription", false, false},
        {"pollers", true, true},
    };
    constexpr int threads = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakewpd::reset();
        fakewpd::addDevice(cameraWithPhoto(hungId));
        if (!c.subscribed) fakewpd::failStep("Advise", E_FAIL);
        const jlong handle = open(u"camera-hung");
        ASSERT_NE(handle, 0);
        std::atomic<DWORD> closedOn{0};
        fakewpd::atStep("Close", 0, [&] { closedOn = GetCurrentThreadId(); });
        fakewpd::delayStep("Close", seconds(2));

        std::atomic<int> inside{0};
        std::vector<std::future<steady_clock::time_point>> others;
        for (int i = 0; i < threads; ++i)
            others.push_back(std::async(std::launch::async, [&] {
                if (c.polling) {
                    for (bool first = true; hasEvents(handle); first = false) {  // false once the handle is dead
                        if (first) ++inside;
                        nextEvent(handle, 0);
                    }
                } else {
                    ++inside;
                    EXPECT_EQ(nextEvent(handle, 60000), std::nullopt);
                }
                return steady_clock::now();
            }));
        while (inside.load() < threads) std::this_thread::yield();
        std::this_thread::sleep_for(milliseconds(100));  // time for the waiters to be waiting
        const auto closing = steady_clock::now();
        close(handle);
        const auto closed = steady_clock::now();
        for (auto& other : others)
            EXPECT_LT(other.get() - closing, milliseconds(100)) << "a waiting or polling thread waited for Close";
        fakewpd::delayStep("Close", {});
        EXPECT_GE(closed - closing, seconds(2)) << "Close did not run within close";
        EXPECT_EQ(closedOn.load(), GetCurrentThreadId()) << "Close ran on another thread";
        EXPECT_EQ(fakewpd::openConnections(), 0);
    }
}

}  // namespace

}  // namespace tavimero::testing
