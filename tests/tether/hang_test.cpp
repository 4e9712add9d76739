// A camera that hangs in the middle of a call: neither a close of its session on another
// thread nor the calls of other sessions wait for it, and the session ends once the hung
// call has come back.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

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

using Hang = TetherTest;

TEST_F(Hang, NeitherCloseNorOtherSessionsWaitForAHungCall) {
    struct Case {
        const char* step;  // where the camera hangs
        bool (*call)(FakeJvm&, jlong);
    };
    const Case cases[] = {
        {"Read", [](FakeJvm& jvm, jlong h) { return wpd().download(jvm.env(), nullptr, h, jvm.string(u"photo")) != nullptr; }},
        {"GetValues",
         [](FakeJvm& jvm, jlong h) { return wpd().objectName(jvm.env(), nullptr, h, jvm.string(u"photo")) != nullptr; }},
        {"SendCommand:ReadData",
         [](FakeJvm& jvm, jlong h) {
             return wpd().command(jvm.env(), nullptr, h, 0x9002, jvm.intArray({}), JNI_TRUE, nullptr) != nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        fakewpd::reset();
        fakewpd::addDevice(cameraWithPhoto(hungId));
        fakewpd::addDevice(cameraWithPhoto(otherId));
        const jlong hung = open(u"camera-hung");
        const jlong other = open(u"camera-other");
        ASSERT_NE(hung, 0);
        ASSERT_NE(other, 0);
        const unsigned hang = fakewpd::hangStep(c.step);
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

}  // namespace

}  // namespace tavimero::testing
