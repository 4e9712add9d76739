// Wpd.nextEvent and the bound of the queue, with events from the fake's own threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "wpd_exports.h"

namespace tavimero::testing {

namespace {

using namespace std::chrono;
using fakewpd::Value;
using fakewpd::Values;
using EventQueue = TetherTest;

// Feeds object-added events from the fake camera into a session and takes their texts out again
// with nextEvent(). The tests cover the queue's bound of 512, its waiting times, several threads
// on either side, a close during a wait, and memory that runs out. Event texts carry a number or a
// name after "added" and a tab, so that loss, doubling and order can be read from them. Gated
// firings are held until openGate(), which lets a test start waiting before the event comes.
const std::wstring cameraId = L"camera-queue";

// The smallest event the tests need: the kind of event and the identifier of the object.
fakewpd::EventParameters added(const std::wstring& objectId) {
    return Values{{WPD_EVENT_PARAMETER_EVENT_ID, Value::guid(WPD_EVENT_OBJECT_ADDED)},
                  {WPD_OBJECT_ID, Value::string(objectId)}};
}

// Converts unit by unit, which is enough for the plain identifiers used here.
std::u16string addedText(const std::wstring& objectId) { return u"added\t" + std::u16string(objectId.begin(), objectId.end()); }

// A fixture with one session open for the length of a test. Two aliases below give it the suite
// names QueueBound and NextEvent; tests that open their own session use EventQueue.
class OpenSession : public EventQueue {
protected:
    void SetUp() override {
        EventQueue::SetUp();
        fakewpd::addDevice(camera(cameraId));
        handle = open(u"camera-queue");
        ASSERT_NE(handle, 0);
    }
    void TearDown() override {
        close(handle);
        EventQueue::TearDown();
    }
    jlong handle = 0;
};

using QueueBound = OpenSession;
using NextEvent = OpenSession;

TEST_F(QueueBound, ThePushBeyond512LosesTheOldest) {
    std::vector<fakewpd::EventParameters> events;
    // Numbers 0 to 512 make one event more than fits, so 0 is the one pushed out and 1 to 512 must
    // follow in order.
    for (int i = 0; i < 513; ++i) events.push_back(added(std::to_wstring(i)));
    fakewpd::fireEvents(cameraId, std::move(events));
    for (int i = 1; i < 513; ++i) ASSERT_EQ(nextEvent(handle, 0), addedText(std::to_wstring(i)));
    EXPECT_EQ(nextEvent(handle, 0), std::nullopt);
}

TEST_F(NextEvent, ZeroOrLessNeverWaits) {
    // INT_MIN is included because a deadline computed from it must not wrap round into a long
    // wait.
    for (const jint timeout : {0, -1, INT_MIN}) {
        const auto start = steady_clock::now();
        EXPECT_EQ(nextEvent(handle, timeout), std::nullopt) << timeout;
        EXPECT_LT(steady_clock::now() - start, milliseconds(500)) << timeout;
    }
    // A timeout of zero or less only rules out waiting; a text that is already queued is still
    // handed out.
    fakewpd::fireEvents(cameraId, {added(L"a"), added(L"b")});
    EXPECT_EQ(nextEvent(handle, 0), u"added\ta");
    EXPECT_EQ(nextEvent(handle, -5), u"added\tb");
}

TEST_F(NextEvent, WaitsUntilItsDeadline) {
    const auto start = steady_clock::now();
    EXPECT_EQ(nextEvent(handle, 300), std::nullopt);
    const auto waited = steady_clock::now() - start;
    // The lower limit is exact, since returning early would be wrong; the upper one leaves room
    // for a slow machine.
    EXPECT_GE(waited, milliseconds(300));
    EXPECT_LT(waited, seconds(5));
}

TEST_F(NextEvent, WakesAtOnceForAnEventFromAnotherThread) {
    // The firing is held at its gate, so the queue is empty when the wait begins. The gate opens
    // after 200 ms, which normally finds the main thread already waiting.
    const unsigned firing = fakewpd::startFiring(cameraId, {added(L"late")}, {}, true);
    std::thread opener([&] {
        std::this_thread::sleep_for(milliseconds(200));
        fakewpd::openGate(firing);
    });
    const auto start = steady_clock::now();
    EXPECT_EQ(nextEvent(handle, 20000), u"added\tlate");
    // The limit lies well below the 20 seconds of the timeout, so a wait that noticed the event
    // only at its deadline would fail here.
    EXPECT_LT(steady_clock::now() - start, seconds(10)) << "woken by the push, not by the deadline";
    opener.join();
    fakewpd::finishFiring(firing);
}

TEST_F(NextEvent, LargestTimeoutDoesNotOverflow) {
    const unsigned firing = fakewpd::startFiring(cameraId, {added(L"x")}, milliseconds(0), true);
    std::thread opener([&] {
        std::this_thread::sleep_for(milliseconds(100));
        fakewpd::openGate(firing);
    });
    // An overflowed deadline lies in the past and answers null at once.
    EXPECT_EQ(nextEvent(handle, INT_MAX), u"added\tx");
    opener.join();
    fakewpd::finishFiring(firing);
}

// Each push wakes all waiters; each text goes to exactly one of them, and whoever takes
// several takes them in the order they came.
TEST_F(NextEvent, SeveralWaitersEachTakeADistinctTextInArrivalOrder) {
    constexpr int waiters = 4;
    // All 200 stay below the bound of 512, so none is pushed out even if the waiters are slow.
    constexpr int events = 200;
    std::mutex lock;
    std::vector<int> taken;
    std::vector<std::thread> threads;
    for (int w = 0; w < waiters; ++w)
        threads.emplace_back([&] {
            // Belongs to one thread: numbers may be missing between two of its texts, because
            // other waiters took them, but they must rise.
            int last = -1;
            for (;;) {
                const auto text = nextEvent(handle, 3000);
                // Three seconds without a text mean that the firing is over, and this is how the
                // threads end.
                if (!text) return;
                // The first 6 characters are "added" and the tab.
                const int number = std::stoi(narrow(text->substr(6)));
                EXPECT_GT(number, last);
                last = number;
                const std::lock_guard hold(lock);
                taken.push_back(number);
            }
        });
    std::vector<fakewpd::EventParameters> batch;
    for (int i = 0; i < events; ++i) batch.push_back(added(std::to_wstring(i)));
    fakewpd::finishFiring(fakewpd::startFiring(cameraId, std::move(batch), microseconds(100)));
    for (auto& thread : threads) thread.join();
    std::sort(taken.begin(), taken.end());
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(events));
    // After sorting, the numbers must be 0 to 199 without gap or repeat, so each text went to
    // exactly one waiter.
    for (int i = 0; i < events; ++i) EXPECT_EQ(taken[i], i);
}

// A close that overlaps a wait breaks the rules, yet the waiter keeps a share of the queue:
// it times out normally, and the queue goes when the wait ends.
// The waiter holds its share of the session through the close, which ends its wait at once;
// the queue goes when the wait has ended.
TEST_F(EventQueue, WaiterOfAnOverlappingCloseReturnsAtOnceAndLetsTheQueueGo) {
    fakewpd::addDevice(camera(L"camera-share"));
    // Zero means not opened yet; the waiter spins on it until the main thread has stored the
    // handle.
    std::atomic<jlong> handle{0};
    std::atomic<bool> primed{false};
    std::optional<jstring> waited;
    steady_clock::duration waitedFor{};
    std::thread waiter([&] {
        // A first wait on this thread, whose own lasting state is no part of the queue's.
        const jlong warmUp = wpd().open(jvm.env(), nullptr, jvm.string(u"camera-share"));
        wpd().nextEvent(jvm.env(), nullptr, warmUp, 1);
        wpd().close(jvm.env(), nullptr, warmUp);
        // Set only after the warm-up session is closed, so that its allocations are over before
        // the counting starts.
        primed = true;
        while (handle.load() == 0) std::this_thread::yield();
        const auto start = steady_clock::now();
        waited = wpd().nextEvent(jvm.env(), nullptr, handle.load(), 20000);
        waitedFor = steady_clock::now() - start;
    });
    while (!primed.load()) std::this_thread::yield();
    // From here on the library's allocations are counted: the open, the wait and the close below.
    AllocationHooks memory(tavimeroRaw().module());
    handle = wpd().open(jvm.env(), nullptr, jvm.string(u"camera-share"));
    ASSERT_NE(handle.load(), 0);
    // Gives the waiter time to get into its wait, so that the close really overlaps it.
    std::this_thread::sleep_for(milliseconds(300));
    wpd().close(jvm.env(), nullptr, handle.load());
    // The join comes before the checks because waited and waitedFor are plain variables written by
    // the waiter. The last share of the queue may also go only when its wait returns.
    waiter.join();
    // An optional holding null means the call returned null; an unset one would mean that it never
    // returned.
    EXPECT_EQ(waited, std::optional<jstring>(nullptr));
    EXPECT_LT(waitedFor, seconds(10)) << "the close ended the wait";
    EXPECT_EQ(memory.liveAllocations(), 0u) << "and the queue went with it";
}

TEST_F(NextEvent, TextRefusedByTheJvmWaitsForTheNextCall) {
    fakewpd::fireEvents(cameraId, {added(L"keep"), added(L"after")});
    jvm.failNextCreation();
    EXPECT_EQ(nextEvent(handle, 0), std::nullopt);
    EXPECT_EQ(jvm.pendingException(), "java/lang/OutOfMemoryError");
    jvm.clearException();
    // The text refused before is still at the front, so nothing is lost and the order holds.
    EXPECT_EQ(nextEvent(handle, 0), u"added\tkeep");
    EXPECT_EQ(nextEvent(handle, 0), u"added\tafter");
}

// Out of memory inside OnEvent drops that event, answers S_OK, and keeps the session going.
TEST_F(NextEvent, EventThatCannotBeQueuedForWantOfMemoryIsDropped) {
    // One event goes through before the counting, so that anything set up on first use is not
    // taken for a leak.
    fakewpd::fireEvents(cameraId, {added(L"warm-up")});
    ASSERT_EQ(nextEvent(handle, 0), u"added\twarm-up");
    std::size_t failed = 0;
    // Fails the first allocation, then the second, and so on, with fresh hooks each round. The
    // loop ends at the first n that no allocation reaches, and that round must deliver the text.
    for (std::size_t n = 0;; ++n) {
        AllocationHooks memory(tavimeroRaw().module());
        memory.failAllocation(n);
        EXPECT_EQ(fakewpd::fireEvents(cameraId, {added(L"a long identifier of a captured photo")}),
                  std::vector<HRESULT>{S_OK});
        const auto text = nextEvent(handle, 0);
        if (!memory.allocationFailed()) {
            EXPECT_EQ(text, u"added\ta long identifier of a captured photo");
            break;
        }
        ++failed;
        EXPECT_EQ(text, std::nullopt) << "allocation " << n;
        // Neither the half-made text nor its place in the queue may stay behind.
        EXPECT_EQ(memory.liveAllocations(), 0u) << "allocation " << n;
    }
    EXPECT_GE(failed, 2u) << "the text and its place in the queue";
    fakewpd::fireEvents(cameraId, {added(L"after")});
    EXPECT_EQ(nextEvent(handle, 0), u"added\tafter");
}

// 4 producers (the fake's threads) and 3 JVM threads: nothing lost while under the bound,
// nothing twice, each producer's order kept.
TEST_F(NextEvent, ProducersAndConsumersThroughTheLibrary) {
    constexpr int producers = 4;
    constexpr int perProducer = 10000;
    constexpr int total = producers * perProducer;
    std::atomic<int> sent{0};
    std::atomic<int> received{0};
    // Each producer holds back while half the bound waits unread, so nothing may be lost.
    const auto pace = [&](std::size_t) {
        while (sent.load() - received.load() >= 256) std::this_thread::yield();
        // Counts the event as sent. Several producers can pass the check above together, so the
        // difference may go a little over 256, still far below 512.
        ++sent;
    };
    std::vector<unsigned> firings;
    for (int p = 0; p < producers; ++p) {
        std::vector<fakewpd::EventParameters> batch;
        // The text after the tab is "producer:number", for example "2:17", which the consumers
        // split at the colon.
        for (int i = 0; i < perProducer; ++i) batch.push_back(added(std::to_wstring(p) + L":" + std::to_wstring(i)));
        firings.push_back(fakewpd::startFiring(cameraId, std::move(batch), {}, false, pace));
    }

    std::mutex lock;
    std::vector<std::vector<int>> seen(producers);
    std::vector<std::thread> consumers;
    for (int c = 0; c < 3; ++c)
        consumers.emplace_back([&] {
            // One entry per producer, since only the order within a producer is promised; events
            // of different producers may mix freely.
            std::vector<int> last(producers, -1);
            std::vector<std::pair<int, int>> mine;
            while (received.load() < total) {
                // The short timeout lets a consumer look at the count again. With a long one it
                // could sit waiting after another thread has taken the last text.
                const auto text = nextEvent(handle, 50);
                if (!text) continue;
                const std::string body = narrow(text->substr(6));
                const auto colon = body.find(':');
                const int p = std::stoi(body.substr(0, colon));
                const int i = std::stoi(body.substr(colon + 1));
                EXPECT_GT(i, last[p]) << "producer " << p << " out of order";
                last[p] = i;
                // Collected without a lock and merged once at the end, so the consumers do not
                // hold each other up.
                mine.emplace_back(p, i);
                ++received;
            }
            const std::lock_guard hold(lock);
            for (const auto& [p, i] : mine) seen[p].push_back(i);
        });
    // The consumers must still be running here, because the producers pause until texts are
    // received.
    for (const unsigned f : firings) fakewpd::finishFiring(f);
    for (auto& consumer : consumers) consumer.join();

    for (int p = 0; p < producers; ++p) {
        std::vector<int>& got = seen[p];
        ASSERT_EQ(got.size(), static_cast<std::size_t>(perProducer)) << "producer " << p;
        std::sort(got.begin(), got.end());
        // Order was checked while receiving; after sorting, the numbers 0 to 9999 must each be
        // there once.
        for (int i = 0; i < perProducer; ++i) ASSERT_EQ(got[i], i) << "producer " << p << " lost or doubled";
    }
    // Nothing may be left over once all 40000 are counted.
    EXPECT_EQ(nextEvent(handle, 0), std::nullopt);
}

}  // namespace

}  // namespace tavimero::testing
