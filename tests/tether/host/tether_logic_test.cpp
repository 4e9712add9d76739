// The tethering logic that needs no Windows: queue bound, deadlines and closing, the session
// table, the parts of the event texts, the per-thread error text.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "error_text.h"
#include "event_queue.h"
#include "event_text.h"
#include "java_array_limit.h"
#include "session_table.h"

namespace tavimero {

namespace {

using namespace std::chrono;

TEST(EventDeadline, SaturatesInsteadOfOverflowing) {
    const auto max = steady_clock::time_point::max();
    const auto early = steady_clock::time_point(seconds(1000));
    struct Case {
        steady_clock::time_point now;
        int timeoutMs;
        steady_clock::time_point deadline;
    };
    const Case cases[] = {
        {early, 0, early},
        {early, -1, early},
        {early, INT_MIN, early},
        {early, 1, early + milliseconds(1)},
        {early, INT_MAX, early + milliseconds(INT_MAX)},
        {max - milliseconds(1), 1, max},
        {max - milliseconds(1), 2, max},
        {max - milliseconds(5), INT_MAX, max},
        {max, INT_MAX, max},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eventDeadline(c.now, c.timeoutMs), c.deadline)
            << c.now.time_since_epoch().count() << " + " << c.timeoutMs << " ms";
}

TEST(EventQueue, KeepsTheNewest512InOrder) {
    Queue queue;
    for (int i = 0; i < 600; ++i) pushEvent(queue, std::u16string{u'e', char16_t(u'0' + i % 10), char16_t(i)});
    ASSERT_EQ(queue.texts.size(), queueBound);
    for (int i = 88; i < 600; ++i) EXPECT_EQ(takeEvent(queue, 0)->back(), char16_t(i));
    EXPECT_EQ(takeEvent(queue, 0), std::nullopt);
}

TEST(EventQueue, ReturnedTextComesFirstUnlessTheQueueFilledMeanwhile) {
    Queue queue;
    pushEvent(queue, u"b");
    returnEvent(queue, u"a");
    EXPECT_EQ(takeEvent(queue, 0), u"a");
    EXPECT_EQ(takeEvent(queue, 0), u"b");
    for (std::size_t i = 0; i < queueBound; ++i) pushEvent(queue, u"n");
    returnEvent(queue, u"old");
    EXPECT_EQ(queue.texts.size(), queueBound);
    EXPECT_EQ(queue.texts.front(), u"n");
}

TEST(EventQueue, TakeWaitsForThePushOrTheDeadline) {
    Queue queue;
    auto start = steady_clock::now();
    EXPECT_EQ(takeEvent(queue, 100), std::nullopt);
    EXPECT_GE(steady_clock::now() - start, milliseconds(100));

    std::thread producer([&] {
        std::this_thread::sleep_for(milliseconds(50));
        pushEvent(queue, u"x");
    });
    start = steady_clock::now();
    EXPECT_EQ(takeEvent(queue, 60000), u"x");
    EXPECT_LT(steady_clock::now() - start, seconds(30));
    producer.join();
}

// A wake-up that finds nothing goes back to waiting for the rest of the same deadline.
TEST(EventQueue, StolenWakeUpsNeitherShortenNorExtendTheWait) {
    Queue queue;
    std::thread noise([&] {
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(milliseconds(10));
            queue.wake.notify_all();
        }
    });
    const auto start = steady_clock::now();
    EXPECT_EQ(takeEvent(queue, 300), std::nullopt);
    const auto waited = steady_clock::now() - start;
    EXPECT_GE(waited, milliseconds(300));
    EXPECT_LT(waited, seconds(10));
    noise.join();
}

// A close wakes every waiter at once, whatever its timeout, and nothing goes in or out after.
TEST(EventQueue, ClosingWakesWaitersAndEndsTheQueue) {
    Queue queue;
    pushEvent(queue, u"waiting");
    std::vector<std::thread> waiters;
    std::vector<std::optional<std::u16string>> taken(3, u"unset");
    EXPECT_EQ(takeEvent(queue, 0), u"waiting");
    const auto start = steady_clock::now();
    for (auto& slot : taken) waiters.emplace_back([&] { slot = takeEvent(queue, 600000); });
    std::this_thread::sleep_for(milliseconds(100));
    pushEvent(queue, u"lost");
    closeQueue(queue);
    for (auto& waiter : waiters) waiter.join();
    EXPECT_LT(steady_clock::now() - start, seconds(30));
    // The text pushed before the close went to one waiter or was dropped with the queue.
    int got = 0;
    for (const auto& text : taken) {
        if (text) { EXPECT_EQ(*text, u"lost"); }
        got += text.has_value();
    }
    EXPECT_LE(got, 1);
    EXPECT_TRUE(queue.texts.empty());
    pushEvent(queue, u"after");
    returnEvent(queue, u"returned");
    EXPECT_TRUE(queue.texts.empty());
    EXPECT_EQ(takeEvent(queue, 100000), std::nullopt);
}

TEST(SessionTable, HandlesAreNewNumbersThatFindOnlyTheirOwnLiveRecord) {
    SessionTable<int> table;
    const auto a = std::make_shared<int>(1);
    const SessionHandle first = table.add(a);
    const SessionHandle second = table.add(std::make_shared<int>(2));
    EXPECT_EQ(first, firstSessionHandle);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(table.find(first), a);
    EXPECT_EQ(*table.find(second), 2);
    for (const SessionHandle other : {SessionHandle{0}, SessionHandle{1}, SessionHandle{-1}, first - 1, second + 1,
                                      SessionHandle{INT64_MAX}, SessionHandle{INT64_MIN},
                                      static_cast<SessionHandle>(reinterpret_cast<std::intptr_t>(a.get()))})
        EXPECT_EQ(table.find(other), nullptr) << other;

    EXPECT_EQ(table.remove(first), a);
    EXPECT_EQ(table.remove(first), nullptr) << "only one removal gets the record";
    EXPECT_EQ(table.find(first), nullptr);
    EXPECT_EQ(a.use_count(), 1) << "the table let go of its share";
    const SessionHandle third = table.add(a);
    EXPECT_NE(third, first) << "a removed handle is never given out again";
    EXPECT_EQ(third, second + 1);
    EXPECT_EQ(table.find(first), nullptr);
    EXPECT_EQ(table.size(), 2u);
    table.remove(second);
    table.remove(third);
    EXPECT_EQ(table.size(), 0u);
}

// What a peek takes out of a record outlives it, but the peek takes no share of the record,
// not even while its part runs (a close landing then would leave the record's release to the
// peeking thread): the record goes with its last share from add, find or remove.
TEST(SessionTable, PeekTakesAPartWithoutAShareOfTheRecord) {
    struct Record {
        std::shared_ptr<int> part = std::make_shared<int>(7);
    };
    SessionTable<Record> table;
    auto record = std::make_shared<Record>();
    const std::weak_ptr<Record> watch = record;
    long sharesWhileRunning = -1;
    const auto queuePart = [&](const Record& peeked) {
        sharesWhileRunning = watch.use_count();
        return peeked.part;
    };
    const SessionHandle handle = table.add(std::move(record));
    const std::optional<std::shared_ptr<int>> part = table.peek(handle, queuePart);
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ(**part, 7);
    EXPECT_EQ(sharesWhileRunning, 1) << "the part ran under a share of its own";
    EXPECT_EQ(watch.use_count(), 1) << "the table's share alone";
    for (const SessionHandle other : {SessionHandle{0}, handle - 1, handle + 1})
        EXPECT_EQ(table.peek(other, queuePart), std::nullopt) << other;

    table.remove(handle);  // its share dropped at once
    EXPECT_TRUE(watch.expired()) << "the peeked part kept the record";
    EXPECT_EQ(**part, 7) << "the part lives on";
    EXPECT_EQ(table.peek(handle, queuePart), std::nullopt);
}

TEST(SessionTable, RunsOutAtTheLargestValueInsteadOfWrapping) {
    SessionTable<int> table(INT64_MAX - 1);
    EXPECT_EQ(table.add(std::make_shared<int>(1)), INT64_MAX - 1);
    EXPECT_EQ(table.add(std::make_shared<int>(2)), INT64_MAX);
    const auto refused = std::make_shared<int>(3);
    EXPECT_EQ(table.add(refused), 0);
    EXPECT_EQ(table.add(refused), 0);
    EXPECT_EQ(refused.use_count(), 1) << "nothing entered";
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(*table.find(INT64_MAX), 2);
}

TEST(EventText, VendorFamilyAndCode) {
    EventId id{0xC0010000, 0x5738, 0x4ff2, {0x84, 0x45, 0xbe, 0x31, 0x26, 0x69, 0x10, 0x59}};
    EXPECT_TRUE(isVendorExtendedEvent(id));
    for (auto change : {+[](EventId& e) { e.data2 = 0x5739; }, +[](EventId& e) { e.data3 = 0x4ff3; },
                        +[](EventId& e) { e.data4[0] = 0x85; }, +[](EventId& e) { e.data4[7] = 0x58; }}) {
        EventId other = id;
        change(other);
        EXPECT_FALSE(isVendorExtendedEvent(other));
    }
    const std::pair<std::uint32_t, std::uint32_t> codes[] = {
        {0xC0010000, 0xC001}, {0x0000C001, 0xC001}, {0xC0011234, 0xC001}, {0, 0}, {0x00010000, 1}, {0xFFFFFFFF, 0xFFFF}};
    for (const auto& [first, code] : codes) EXPECT_EQ(vendorEventCode(first), code) << std::hex << first;
}

TEST(EventText, NumbersAndAssembly) {
    std::u16string digits;
    for (const std::uint64_t n : {0ull, 7ull, 10ull, 4294967295ull, 18446744073709551615ull}) {
        digits.clear();
        appendDecimal(digits, n);
        EXPECT_EQ(std::string(digits.begin(), digits.end()), std::to_string(n));
    }
    std::u16string keys;
    appendKeyListEntry(keys, u"{15AB1953-F817-4FEF-A921-5676E838F6E0}", 3, 72);
    appendKeyListEntry(keys, u"{00000000-0000-0000-0000-000000000000}", 0, 4115);
    EXPECT_EQ(keys, u" {15AB1953-F817-4FEF-A921-5676E838F6E0}/3:72 {00000000-0000-0000-0000-000000000000}/0:4115");
    EXPECT_EQ(vendorEventText(49153, {5, 4294967295u, 0}, keys), u"vendor\t49153\t5\t4294967295\t0");
    EXPECT_EQ(vendorEventText(0, {}, keys), u"vendor\t0\tkeys" + keys);
    EXPECT_EQ(vendorEventText(12, {}, u""), u"vendor\t12\tkeys");
}

TEST(ErrorText, RecordsFailuresOnlyPerThreadAndCutsLongTags) {
    EXPECT_STREQ(errorText(), "");
    EXPECT_FALSE(recordFailure("Open", 0));
    EXPECT_FALSE(recordFailure("Open", 1));
    EXPECT_STREQ(errorText(), "");
    EXPECT_TRUE(recordFailure("Open", static_cast<std::int32_t>(0x80070005)));
    EXPECT_STREQ(errorText(), "Open (0x80070005)");
    EXPECT_FALSE(recordFailure("Read", 0x7FFFFFFF));
    EXPECT_STREQ(errorText(), "Open (0x80070005)");
    EXPECT_TRUE(recordFailure("x", INT_MIN));
    EXPECT_STREQ(errorText(), "x (0x80000000)");
    EXPECT_TRUE(recordFailure("y", -1));
    EXPECT_STREQ(errorText(), "y (0xFFFFFFFF)");
    std::thread([] { EXPECT_STREQ(errorText(), ""); }).join();

    const std::string longTag(300, 'T');
    EXPECT_TRUE(recordFailure(longTag.c_str(), static_cast<std::int32_t>(0x80004005)));
    EXPECT_EQ(std::string(errorText()), std::string(errorTextSize - 1, 'T'));
    setErrorText("no device properties");
    EXPECT_STREQ(errorText(), "no device properties");
}

TEST(JavaArrayLimit, CountsUpTo2Pow31MinusOne) {
    EXPECT_TRUE(fitsJavaArrayAfter(0, 0x7FFFFFFF));
    EXPECT_TRUE(fitsJavaArrayAfter(0x7FFFFFFE, 1));
    EXPECT_FALSE(fitsJavaArrayAfter(0x7FFFFFFF, 1));
    EXPECT_FALSE(fitsJavaArrayAfter(0, 0x80000000));
    EXPECT_FALSE(fitsJavaArrayAfter(0x80000000, 0));
    EXPECT_FALSE(fitsJavaArrayAfter(1, UINT64_MAX)) << "no wrap-around";
}

}  // namespace

}  // namespace tavimero
