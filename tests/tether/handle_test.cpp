// Session handles as a Java caller gets them wrong: every call on a handle that is not a live
// session's fails cleanly, and a close beside calls on other threads lets each of them
// finish, wakes the waiters, and closes the connection when the last has left.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "wpd_exports.h"

namespace tavimero::testing {

namespace {

using namespace std::chrono;
using fakewpd::Value;

const std::wstring cameraId = L"camera-handles";
const std::u16string cameraId16(cameraId.begin(), cameraId.end());
const std::vector<std::uint8_t> photo{0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};

const fakewpd::Values addedEvent{{WPD_EVENT_PARAMETER_EVENT_ID, Value::guid(WPD_EVENT_OBJECT_ADDED)},
                                 {WPD_OBJECT_ID, Value::string(L"o1")}};

fakewpd::FakeDevice cameraWithPhoto() {
    fakewpd::FakeDevice device = camera(cameraId);
    fakewpd::FakeObject object;
    object.properties = {{WPD_OBJECT_ORIGINAL_FILE_NAME, Value::string(L"IMG_0001.CR3")}};
    object.contents = std::make_shared<std::vector<std::uint8_t>>(photo);
    device.objects[L"o1"] = object;
    return device;
}

long countOf(const std::vector<std::string>& calls, const std::string& name) {
    return static_cast<long>(std::count(calls.begin(), calls.end(), name));
}

class Handles : public TetherTest {
protected:
    void SetUp() override {
        TetherTest::SetUp();
        fakewpd::addDevice(cameraWithPhoto());
    }

    std::optional<std::u16string> objectName(JNIEnv* env, jlong handle) {
        return text(wpd().objectName(env, nullptr, handle, jvm.string(u"o1")));
    }
    std::optional<std::vector<std::uint8_t>> download(JNIEnv* env, jlong handle) {
        const jbyteArray bytes = wpd().download(env, nullptr, handle, jvm.string(u"o1"));
        if (bytes == nullptr) return std::nullopt;
        return jvm.bytes(bytes);
    }
    // An operation without a data phase: the reply is the code and no parameters.
    std::optional<std::vector<std::uint8_t>> command(JNIEnv* env, jlong handle) {
        const jbyteArray reply =
            wpd().command(env, nullptr, handle, 0x1001, jvm.intArray(std::vector<jint>{}), JNI_FALSE, nullptr);
        if (reply == nullptr) return std::nullopt;
        return jvm.bytes(reply);
    }

    // A fresh camera and a session on it. The thread library inside the DLL keeps the record
    // that it makes for each new thread for reuse by later threads, so a round of threads can
    // leave blocks that are no session's. The first round makes records for more threads at
    // once than any round uses, and memory is counted from the second round on.
    jlong freshSession(std::optional<AllocationHooks>& memory, int round) {
        fakewpd::reset();
        fakewpd::addDevice(cameraWithPhoto());
        if (round > 0) memory.emplace(tavimeroRaw().module());
        const jlong handle = open(cameraId16);
        if (round == 0) makeThreadRecords(handle);
        return handle;
    }
    void makeThreadRecords(jlong handle) {
        constexpr int count = 12;
        std::atomic<int> waited{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i)
            threads.emplace_back([&] {
                nextEvent(handle, 1);
                ++waited;
                while (waited.load() < count) std::this_thread::yield();  // all alive at once
            });
        for (auto& thread : threads) thread.join();
    }
    // Also of a session whose release thread is still letting go of the record.
    void expectNothingLeft(const std::optional<AllocationHooks>& memory) {
        EXPECT_TRUE(eventually([] { return fakewpd::openConnections() == 0; }));
        if (memory) {
            EXPECT_TRUE(eventually([&] { return memory->liveAllocations() == 0u; }))
                << "the record, its entry and its queue went with the last call";
        }
    }

    // A session that works: it answers every call as a live session does.
    void expectWorking(jlong handle) {
        EXPECT_TRUE(hasEvents(handle));
        EXPECT_EQ(objectName(jvm.env(), handle), u"IMG_0001.CR3");
        EXPECT_EQ(download(jvm.env(), handle), photo);
        EXPECT_EQ(command(jvm.env(), handle)->size(), 8u);
        fakewpd::fireEvents(cameraId, {addedEvent});
        EXPECT_EQ(nextEvent(handle, 5000), u"added\to1");
    }
};

// Every call on each kind of dead handle: the failure result with "<call> (0x80070006)", no
// device call at all, and the live sessions beside it untouched.
TEST_F(Handles, DeadHandlesFailEveryCallAndReachNoSession) {
    const jlong live = open(cameraId16);
    ASSERT_NE(live, 0);
    static const std::array<std::uint64_t, 16> zeros{};  // what a record of nulls would look like
    struct Kind {
        const char* name;
        std::function<jlong()> make;
    };
    jlong newer = 0;  // the session opened after the old handle's close
    const Kind kinds[] = {
        {"0", [] { return jlong{0}; }},
        {"never given out", [&] { return live + 1; }},
        {"closed", [&] {
             const jlong handle = open(cameraId16);
             close(handle);
             return handle;
         }},
        {"closed twice", [&] {
             const jlong handle = open(cameraId16);
             close(handle);
             close(handle);
             return handle;
         }},
        {"forged: an address", [] { return reinterpret_cast<jlong>(zeros.data()); }},
        {"forged: -1", [] { return jlong{-1}; }},
        {"forged: a live handle with one bit changed", [&] { return live ^ (jlong{1} << 20); }},
        {"old beside a new session", [&] {
             const jlong old = open(cameraId16);
             close(old);
             newer = open(cameraId16);
             return old;
         }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const jlong dead = kind.make();
        ASSERT_NE(dead, live);
        const std::size_t callsBefore = fakewpd::calls().size();
        const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
            {"objectName", [&] { return objectName(jvm.env(), dead).has_value(); }},
            {"download", [&] { return download(jvm.env(), dead).has_value(); }},
            {"command", [&] { return command(jvm.env(), dead).has_value(); }},
            {"hasEvents", [&] { return hasEvents(dead); }},
            {"nextEvent", [&] {
                 const auto start = steady_clock::now();
                 const bool produced = nextEvent(dead, 20000).has_value();
                 EXPECT_LT(steady_clock::now() - start, seconds(10)) << "nextEvent answers at once";
                 return produced;
             }},
            {"close", [&] {
                 close(dead);
                 return false;
             }},
        };
        for (const auto& [call, produced] : calls) {
            wpd().open(jvm.env(), nullptr, nullptr);  // an earlier text, which the call must replace
            EXPECT_FALSE(produced()) << call;
            EXPECT_EQ(lastError(), std::u16string(call, call + std::strlen(call)) + u" (0x80070006)");
        }
        const std::vector<std::string> made = fakewpd::calls();
        EXPECT_EQ(std::vector<std::string>(made.begin() + static_cast<std::ptrdiff_t>(callsBefore), made.end()),
                  std::vector<std::string>{})
            << "a dead handle reaches no device";
        expectWorking(live);
        if (newer != 0) {
            expectWorking(newer);
            close(newer);
            newer = 0;
        }
    }
    close(live);
    EXPECT_EQ(fakewpd::openConnections(), 0);
}

// A JVM that stalls inside NewByteArray or NewString (as in a long garbage collection) until
// the test lets it go on: the export that called it is then inside the library, with all its
// device objects still held.
class StallingJvm {
public:
    explicit StallingJvm(JNIEnv* env) : original_(env->functions), table_(*env->functions) {
        table_.NewByteArray = &newByteArray;
        table_.NewString = &newString;
        env_.functions = &table_;
        current = this;
    }
    ~StallingJvm() { current = nullptr; }
    StallingJvm(const StallingJvm&) = delete;
    StallingJvm& operator=(const StallingJvm&) = delete;

    JNIEnv* env() { return &env_; }

    // The next creation stalls.
    void arm() {
        const std::lock_guard lock(mutex_);
        armed_ = true;
        held_ = released_ = false;
    }
    bool waitUntilHeld(milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return held_; });
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    void stall() {
        std::unique_lock lock(mutex_);
        if (!armed_) return;
        armed_ = false;
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
    }
    static jbyteArray JNICALL newByteArray(JNIEnv* env, jsize length) {
        current->stall();
        return current->original_->NewByteArray(env, length);
    }
    static jstring JNICALL newString(JNIEnv* env, const jchar* chars, jsize length) {
        current->stall();
        return current->original_->NewString(env, chars, length);
    }

    static inline StallingJvm* current = nullptr;
    const JNINativeInterface_* original_;
    JNINativeInterface_ table_;
    JNIEnv env_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool held_ = false;
    bool released_ = false;
};

// Close while another thread is inside each call, between device operations (in the JVM):
// close returns at once, the handle is dead from then on, the call returns its normal result,
// and the subscription ends and the connection closes once: after a device call has left
// (on the session's release thread), since it holds the session until then, or within close
// itself beside nextEvent, which holds only the queue.
TEST_F(Handles, CloseBesideACallLetsItFinishAndClosesWhenItLeaves) {
    StallingJvm stalling(jvm.env());
    struct Case {
        const char* name;
        std::function<bool(JNIEnv*, jlong)> call;  // whether it gave its normal result
        bool event;                                          // an event waits before the call
        bool holdsConnection;                                // the call keeps the connection open
    };
    const Case cases[] = {
        {"download", [this](JNIEnv* env, jlong h) { return download(env, h) == photo; }, false, true},
        {"objectName", [this](JNIEnv* env, jlong h) { return objectName(env, h) == u"IMG_0001.CR3"; }, false, true},
        {"command", [this](JNIEnv* env, jlong h) { return command(env, h).has_value(); }, false, true},
        {"nextEvent", [this](JNIEnv* env, jlong h) { return text(wpd().nextEvent(env, nullptr, h, 5000)) == u"added\to1"; },
         true, false},
    };
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::optional<AllocationHooks> memory;
            const jlong handle = freshSession(memory, round);
            ASSERT_NE(handle, 0);
            if (c.event) fakewpd::fireEvents(cameraId, {addedEvent});
            stalling.arm();
            bool produced = false;
            std::thread caller([&] { produced = c.call(stalling.env(), handle); });
            const bool held = stalling.waitUntilHeld(seconds(10));
            EXPECT_TRUE(held) << "the call never reached the JVM";
            auto closing = std::async(std::launch::async, [&] { close(handle); });
            EXPECT_EQ(closing.wait_for(seconds(10)), std::future_status::ready) << "close waited for the call";
            const std::vector<std::string> duringCall = fakewpd::calls();
            EXPECT_FALSE(hasEvents(handle)) << "dead while its close has the call still inside";
            EXPECT_EQ(objectName(jvm.env(), handle), std::nullopt);
            EXPECT_EQ(lastError(), u"objectName (0x80070006)");
            stalling.release();
            caller.join();
            closing.get();

            EXPECT_TRUE(produced) << "the call inside finishes normally";
            EXPECT_EQ(countOf(duringCall, "Unadvise"), c.holdsConnection ? 0 : 1)
                << "the subscription stays while a device call uses the session, and only then";
            EXPECT_EQ(countOf(duringCall, "Close"), c.holdsConnection ? 0 : 1)
                << "the connection stays while a device call uses it, and only then";
            EXPECT_TRUE(eventually(sessionGone));
            const std::vector<std::string> calls = fakewpd::calls();
            EXPECT_EQ(countOf(calls, "Unadvise"), 1);
            EXPECT_EQ(countOf(calls, "Close"), 1);
            ASSERT_GE(calls.size(), 2u);
            EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), (std::vector<std::string>{"Close", "~Device"}));
            expectNothingLeft(memory);
        }
}

// Threads waiting in nextEvent with long timeouts return null at once when the session closes.
TEST_F(Handles, CloseWakesEveryWaiterAtOnce) {
    for (int round = 0; round < 2; ++round) {
        std::optional<AllocationHooks> memory;
        const jlong handle = freshSession(memory, round);
        ASSERT_NE(handle, 0);
        std::vector<std::thread> waiters;
        std::vector<std::optional<std::u16string>> texts(3, u"unset");
        std::vector<steady_clock::duration> waited(3);
        std::atomic<int> entering{0};
        for (std::size_t i = 0; i < texts.size(); ++i)
            waiters.emplace_back([&, i] {
                ++entering;
                const auto start = steady_clock::now();
                texts[i] = nextEvent(handle, 60000);
                waited[i] = steady_clock::now() - start;
            });
        while (entering.load() < 3) std::this_thread::yield();
        std::this_thread::sleep_for(milliseconds(300));  // time for all three to be waiting
        const auto closed = steady_clock::now();
        close(handle);
        for (auto& waiter : waiters) waiter.join();
        EXPECT_LT(steady_clock::now() - closed, seconds(10));
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(texts[i], std::nullopt) << i;
            EXPECT_GE(waited[i], milliseconds(100)) << i << " did wait";
        }
        expectNothingLeft(memory);
    }
}

// Of two closes at the same moment, one closes and the other does nothing.
TEST_F(Handles, RacingClosesCloseOnce) {
    for (int round = 0; round < 20; ++round) {
        fakewpd::reset();
        fakewpd::addDevice(cameraWithPhoto());
        const jlong handle = open(cameraId16);
        ASSERT_NE(handle, 0);
        std::atomic<int> ready{0};
        auto racer = [&] {
            ++ready;
            while (ready.load() < 2) {
            }
            close(handle);
        };
        std::thread first(racer), second(racer);
        first.join();
        second.join();
        const std::vector<std::string> calls = fakewpd::calls();
        EXPECT_EQ(countOf(calls, "Unadvise"), 1) << round;
        EXPECT_EQ(countOf(calls, "Close"), 1) << round;
    }
    EXPECT_EQ(fakewpd::openConnections(), 0);
}

// Threads calling everything on a session while it closes: every call returns, those begun
// after close has returned with their failure, and nothing of the session is left.
TEST_F(Handles, CallsRacingCloseAllReturnAndLeaveNothing) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::optional<AllocationHooks> memory;
        const jlong handle = freshSession(memory, round);
        ASSERT_NE(handle, 0);
        const unsigned firing =
            fakewpd::startFiring(cameraId, std::vector<fakewpd::EventParameters>(200, addedEvent), microseconds(200));
        std::atomic<bool> stop{false};
        std::atomic<bool> closed{false};
        std::atomic<long> served{0};
        std::atomic<long> servedAfterClose{0};
        std::vector<std::thread> callers;
        for (int t = 0; t < 4; ++t)
            callers.emplace_back([&, t] {
                for (int i = 0; !stop.load(); ++i) {
                    const bool startedAfterClose = closed.load();
                    bool ok = false;
                    switch ((t + i) % 5) {
                        case 0: ok = download(jvm.env(), handle).has_value(); break;
                        case 1: ok = objectName(jvm.env(), handle).has_value(); break;
                        case 2: ok = command(jvm.env(), handle).has_value(); break;
                        case 3: ok = hasEvents(handle); break;
                        default: ok = nextEvent(handle, 5).has_value(); break;
                    }
                    served += ok;
                    if (ok && startedAfterClose) ++servedAfterClose;
                }
            });
        std::this_thread::sleep_for(milliseconds(100));
        close(handle);
        closed = true;
        std::this_thread::sleep_for(milliseconds(50));
        stop = true;
        for (auto& caller : callers) caller.join();
        fakewpd::finishFiring(firing);
        const long atClose = served.load();
        EXPECT_EQ(servedAfterClose.load(), 0) << "a call begun after close had returned succeeded";
        EXPECT_GT(atClose, 0);
        EXPECT_TRUE(eventually(sessionGone));
        EXPECT_EQ(countOf(fakewpd::calls(), "Close"), 1);
        expectNothingLeft(memory);
    }
}

}  // namespace

}  // namespace tavimero::testing
