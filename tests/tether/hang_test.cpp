// A camera that hangs in the middle of a call: neither a close of its session on another
// thread nor the calls of other sessions wait for it; close cancels it, no call starts another
// device operation after close, and the session ends on a release thread of its own once the
// hung call has come back, so that a Close or an Unadvise that hangs too holds up neither
// close nor the call.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <initializer_list>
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
    // The cancelled read ends the reads; the end of the data phase is not sent after close.
    {"SendCommand:ReadData",
     [](FakeJvm& jvm, jlong h) {
         return wpd().command(jvm.env(), nullptr, h, 0x9002, jvm.intArray({}), JNI_TRUE, nullptr) != nullptr;
     },
     u"EndDataTransfer (0x800704C7)", false},
};

// Whether the call came back within the bound; if not, the hangs are let go, so that the test
// fails instead of hanging.
template <typename Result>
bool returnsWithin(std::future<Result>& call, std::chrono::steady_clock::duration bound,
                   std::initializer_list<unsigned> hangs) {
    if (call.wait_for(bound) == std::future_status::ready) return true;
    for (const unsigned hang : hangs) fakewpd::releaseHang(hang);
    return false;
}

// The position of a device-side call in the record; the end when there is none.
std::ptrdiff_t positionOf(const std::vector<std::string>& calls, const std::string& call) {
    return std::ranges::find(calls, call) - calls.begin();
}

class Hang : public TetherTest {
protected:
    struct Closed {
        bool closeReturned;  // within the bound of close's start
        bool callReturned;   // within the same bound
        Outcome outcome;
    };

    // A fresh fake with the camera that is to hang, and a session on it.
    jlong openHungCamera(const fakewpd::FakeDevice& device = cameraWithPhoto(hungId)) {
        fakewpd::reset();
        fakewpd::addDevice(device);
        return open(u"camera-hung");
    }

    // Makes the call on a thread of its own, as the JVM does, waits until the camera holds it
    // in `hang`, then closes the session on another thread. The hangs are let go when close or
    // the call does not come back within the bound, so that the test fails instead of hanging.
    Closed closeBesideHungCall(jlong handle, const std::function<bool(FakeJvm&, jlong)>& call, unsigned hang,
                               std::initializer_list<unsigned> hangs) {
        auto held = std::async(std::launch::async, [&] {
            const bool produced = call(jvm, handle);
            return Outcome{produced, lastError()};
        });
        if (!fakewpd::waitUntilHung(hang, std::chrono::seconds(5))) {
            ADD_FAILURE() << "the call never reached the hang";
            for (const unsigned each : hangs) fakewpd::releaseHang(each);
            const Outcome outcome = held.get();
            close(handle);
            return {false, false, outcome};
        }
        const auto closeStarted = std::chrono::steady_clock::now();
        auto closing = std::async(std::launch::async, [&] { close(handle); });
        Closed closed{};
        closed.closeReturned = returnsWithin(closing, unhinderedBound, hangs);
        closed.callReturned =
            returnsWithin(held, unhinderedBound - (std::chrono::steady_clock::now() - closeStarted), hangs);
        closed.outcome = held.get();
        closing.get();
        return closed;
    }
};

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

        // Let go, the call comes back, and the closed session ends once it has left.
        fakewpd::releaseHang(hang);
        ASSERT_EQ(held.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        held.get();
        others.get();
        closing.get();
        close(other);
        EXPECT_TRUE(eventually([] { return fakewpd::openConnections() == 0; })) << "a session lives on";
    }
}

// close cancels the operations pending on the connection before anything else reaches the
// device (the fake's Unadvise waits behind the hung request, as a driver's may): the hung call
// comes back within the bound with ERROR_CANCELLED, and the connection closes once it has
// left, without the hang ever being let go.
TEST_F(Hang, CloseCancelsTheHungCall) {
    for (const HungCall& c : hungCalls) {
        SCOPED_TRACE(c.step);
        const jlong hung = openHungCamera();
        ASSERT_NE(hung, 0);
        const unsigned hang = fakewpd::hangStep(c.step);
        const Closed closed = closeBesideHungCall(hung, c.call, hang, {hang});
        EXPECT_TRUE(closed.closeReturned) << "close waited for the hung call";
        EXPECT_TRUE(closed.callReturned) << "the hung call was not cancelled";
        EXPECT_EQ(closed.outcome.produced, c.producedWhenCancelled);
        EXPECT_EQ(closed.outcome.error, c.cancelled);
        EXPECT_TRUE(eventually(sessionGone)) << "the connection did not close after the call's leaving";

        const std::vector<std::string> calls = fakewpd::calls();
        EXPECT_LT(positionOf(calls, "Cancel"), positionOf(calls, "Unadvise")) << "Unadvise before Cancel";
        EXPECT_LT(positionOf(calls, "Unadvise"), positionOf(calls, "Close"));
        EXPECT_EQ(positionOf(calls, "SendCommand:EndDataTransfer"), std::ssize(calls)) << "a data phase ended after close";
        fakewpd::releaseHang(hang);
    }
}

// A device that hangs every request until the driver's own timeout, each heeding a cancel that
// comes while it is pending: the call that waits in the first step comes back within the bound
// of close with that step's ERROR_CANCELLED, close returns within it too, and no later step
// reaches the device. The subscription's end and the Close, which hang as well, wait on the
// release thread; once the device comes back to life the connection closes.
TEST_F(Hang, CloseFreesEveryCallOfAWedgedCamera) {
    struct Case {
        const char* name;
        std::function<bool(FakeJvm&, jlong)> call;
        const char16_t* cancelled;
    };
    const Case cases[] = {
        {"download", [](FakeJvm& jvm, jlong h) { return wpd().download(jvm.env(), nullptr, h, jvm.string(u"photo")) != nullptr; },
         u"Content (0x800704C7)"},
        {"objectName",
         [](FakeJvm& jvm, jlong h) { return wpd().objectName(jvm.env(), nullptr, h, jvm.string(u"photo")) != nullptr; },
         u"Content (0x800704C7)"},
        {"command, read",
         [](FakeJvm& jvm, jlong h) {
             return wpd().command(jvm.env(), nullptr, h, 0x9002, jvm.intArray({}), JNI_TRUE, nullptr) != nullptr;
         },
         u"SendCommand (0x800704C7)"},
        {"command, write",
         [](FakeJvm& jvm, jlong h) {
             const jint params[] = {1};
             const std::uint8_t data[] = {1, 2};
             return wpd().command(jvm.env(), nullptr, h, 0x9003, jvm.intArray(params), JNI_FALSE, jvm.byteArray(data)) !=
                    nullptr;
         },
         u"SendCommand (0x800704C7)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const jlong hung = openHungCamera();
        ASSERT_NE(hung, 0);
        const unsigned wedged = fakewpd::wedge(hungId);
        const Closed closed = closeBesideHungCall(hung, c.call, wedged, {wedged});
        EXPECT_TRUE(closed.closeReturned) << "close waited for the wedged camera";
        EXPECT_TRUE(closed.callReturned) << "the call was not freed";
        EXPECT_FALSE(closed.outcome.produced);
        EXPECT_EQ(closed.outcome.error, c.cancelled);
        // From close's Cancel on: Cancels, and the release thread's Unadvise (hung), nothing else.
        const std::vector<std::string> calls = fakewpd::calls();
        const std::vector<std::string> afterClose(calls.begin() + positionOf(calls, "Cancel"), calls.end());
        EXPECT_EQ(std::ranges::count_if(afterClose, [](const std::string& call) { return call != "Cancel"; }),
                  std::ranges::count(afterClose, "Unadvise"))
            << "a step reached the device after close";
        EXPECT_EQ(fakewpd::openConnections(), 1) << "closed on a device that answers nothing";

        fakewpd::releaseHang(wedged);
        EXPECT_TRUE(eventually(sessionGone)) << "the connection did not close once the device answered";
    }
}

// Two steps of one call hang, each heeding a cancel that comes while it is pending: close
// cancels the first, and the call then neither sends the data phase's end nor runs the
// connection's Close on its own thread (a Close, like every request after the Cancel, would
// wait for the driver's timeout). It returns within the bound, and so does close.
TEST_F(Hang, CloseFreesACallWhoseNextStepWouldHangToo) {
    struct Case {
        const char* first;
        const char* second;
        std::function<bool(FakeJvm&, jlong)> call;
        const char16_t* cancelled;
        bool secondReached;  // the second step is the session's own Close, on the release thread
    };
    const Case cases[] = {
        {"SendCommand:ReadData", "SendCommand:EndDataTransfer",
         [](FakeJvm& jvm, jlong h) {
             return wpd().command(jvm.env(), nullptr, h, 0x9002, jvm.intArray({}), JNI_TRUE, nullptr) != nullptr;
         },
         u"EndDataTransfer (0x800704C7)", false},
        {"Read", "Close",
         [](FakeJvm& jvm, jlong h) { return wpd().download(jvm.env(), nullptr, h, jvm.string(u"photo")) != nullptr; },
         u"Read (0x800704C7)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        const jlong hung = openHungCamera();
        ASSERT_NE(hung, 0);
        const unsigned first = fakewpd::hangStep(c.first);
        const unsigned second = fakewpd::hangStep(c.second);
        const Closed closed = closeBesideHungCall(hung, c.call, first, {first, second});
        EXPECT_TRUE(closed.closeReturned) << "close waited";
        EXPECT_TRUE(closed.callReturned) << "the call was not freed";
        EXPECT_FALSE(closed.outcome.produced);
        EXPECT_EQ(closed.outcome.error, c.cancelled);
        if (c.secondReached) {
            EXPECT_TRUE(fakewpd::waitUntilHung(second, std::chrono::seconds(5))) << "the Close never came";
            EXPECT_EQ(fakewpd::openConnections(), 1);
        } else {
            EXPECT_FALSE(fakewpd::waitUntilHung(second, std::chrono::milliseconds(200))) << "the end went out after close";
            EXPECT_EQ(positionOf(fakewpd::calls(), "SendCommand:EndDataTransfer"), std::ssize(fakewpd::calls()));
        }
        fakewpd::releaseHang(second);
        EXPECT_TRUE(eventually(sessionGone));
        fakewpd::releaseHang(first);
    }
}

// A close that arrives while a download is inside its first Read: that Read answers, the
// second never starts, and the call fails under "Read" with ERROR_CANCELLED.
TEST_F(Hang, CloseBetweenTwoReadsStartsNoSecond) {
    fakewpd::FakeDevice device = cameraWithPhoto(hungId);
    device.objects[L"photo"].optimalBufferSize = 100000;  // three Reads for the whole photo
    const jlong handle = openHungCamera(device);
    ASSERT_NE(handle, 0);
    std::atomic<bool> closed{false};
    fakewpd::atStep("Read", 0, [&] {
        std::thread([&] { close(handle); }).join();  // close does not wait for the download
        closed = true;
    });
    const bool produced = wpd().download(jvm.env(), nullptr, handle, jvm.string(u"photo")) != nullptr;

    EXPECT_TRUE(closed.load());
    EXPECT_FALSE(produced);
    EXPECT_EQ(lastError(), u"Read (0x800704C7)");
    EXPECT_EQ(fakewpd::readRequests(), std::vector<ULONG>{100000}) << "a Read after close";
    EXPECT_TRUE(eventually(sessionGone));
}

// A call that looked at the session just before close marked it, and whose operation reaches
// the driver only after close's Cancel: WPD cancels only what is pending, so the release
// thread cancels again while the operation is under way, and the call still returns within
// the bound.
TEST_F(Hang, AnOperationThatStartsJustAfterCloseIsCancelledToo) {
    const jlong handle = openHungCamera();
    ASSERT_NE(handle, 0);
    std::chrono::steady_clock::time_point closed;
    // The close comes as the Read reaches the device, before it is pending there.
    fakewpd::atStep("Read", 0, [&] {
        std::thread([&] { close(handle); }).join();
        closed = std::chrono::steady_clock::now();
    });
    const unsigned hang = fakewpd::hangStep("Read");
    auto held = std::async(std::launch::async, [&] {
        const bool produced = wpd().download(jvm.env(), nullptr, handle, jvm.string(u"photo")) != nullptr;
        return Outcome{produced, lastError()};
    });
    ASSERT_TRUE(fakewpd::waitUntilHung(hang, std::chrono::seconds(5)));
    EXPECT_TRUE(returnsWithin(held, unhinderedBound, {hang})) << "the operation begun after the Cancel still hangs";
    const Outcome outcome = held.get();
    EXPECT_LT(std::chrono::steady_clock::now() - closed, unhinderedBound);
    EXPECT_FALSE(outcome.produced);
    EXPECT_EQ(outcome.error, u"Read (0x800704C7)");
    EXPECT_TRUE(eventually(sessionGone));
    fakewpd::releaseHang(hang);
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
