// The session table and the queues of its records under racing threads, as the library uses
// them: two threads open and close sessions in a small pool of slots, four call on handles
// drawn from the pool, from closed handles and from forged values (taking a share, pushing
// and taking texts), and two wait on the queues with long timeouts, which closing must cut
// short. Built with the thread sanitizer in the host tree and with the address sanitizer in
// the sanitizer tree: a data race or a use of a freed record fails the run there; a record
// found under a handle not its own, a lost record or a waiter that was not woken fails it here.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "event_queue.h"
#include "session_table.h"

namespace {

using namespace std::chrono;
using tavimero::SessionHandle;

std::atomic<long> created{0};
std::atomic<long> destroyed{0};
std::atomic<bool> failed{false};

void fail(const char* what) {
    if (!failed.exchange(true)) std::fprintf(stderr, "FAILED: %s\n", what);
}

struct Record {
    Record() { ++created; }
    ~Record() {
        handle.store(-1);
        ++destroyed;
    }
    std::atomic<SessionHandle> handle{0};  // set once entered
    tavimero::Queue queue;
};

tavimero::SessionTable<Record> table;
std::array<std::atomic<SessionHandle>, 8> pool{};
// Handles whose sessions are closed: the table must never find them again.
std::array<std::atomic<SessionHandle>, 64> closed{};

SessionHandle pick(std::mt19937_64& random) {
    switch (random() % 4) {
        case 0:
        case 1: return pool[random() % pool.size()].load();
        case 2: return closed[random() % closed.size()].load();
        default: {
            const SessionHandle forged[] = {0, -1, 1, INT64_MAX, static_cast<SessionHandle>(random())};
            return forged[random() % 5];
        }
    }
}

// A call as the exports make it: a share for its duration, the record used meanwhile.
void call(SessionHandle handle, std::mt19937_64& random, int timeoutMs) {
    const std::shared_ptr<Record> record = table.find(handle);
    if (!record) return;
    const SessionHandle own = record->handle.load();
    if (own != 0 && own != handle) fail("a handle reached another session");
    if (own < 0) fail("a found record was already destroyed");
    if (random() % 2 == 0) tavimero::pushEvent(record->queue, u"added\to1");
    tavimero::takeEvent(record->queue, timeoutMs);
}

}  // namespace

int main() {
    constexpr int rounds = 100000;
    std::atomic<int> openersDone{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            std::mt19937_64 random(t + 1);
            std::size_t closedAt = t;
            for (int i = 0; i < rounds; ++i) {
                // Each of the two owns every other slot, so that no session is lost between them.
                std::atomic<SessionHandle>& slot = pool[t + 2 * (random() % (pool.size() / 2))];
                const SessionHandle old = slot.exchange(0);
                if (old != 0) {
                    // close: out of the table, then the queue, as Wpd.close does
                    const std::shared_ptr<Record> record = table.remove(old);
                    if (!record) fail("a live handle had no record");
                    if (table.find(old)) fail("a closed handle still finds its record");
                    if (table.remove(old)) fail("a second close got the record");
                    tavimero::closeQueue(record->queue);
                    closed[closedAt++ % closed.size()].store(old);
                } else {
                    const auto record = std::make_shared<Record>();
                    const SessionHandle handle = table.add(record);
                    if (handle <= 0) fail("no handle");
                    record->handle.store(handle);
                    slot.store(handle);
                }
            }
            ++openersDone;
        });
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::mt19937_64 random(100 + t);
            while (openersDone.load() < 2) call(pick(random), random, static_cast<int>(random() % 2));
        });
    std::atomic<long> longWaits{0};
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            std::mt19937_64 random(200 + t);
            while (openersDone.load() < 2) {
                const std::shared_ptr<Record> record = table.find(pool[random() % pool.size()].load());
                if (!record) continue;
                const auto start = steady_clock::now();
                while (tavimero::takeEvent(record->queue, 20000)) {
                }
                // Sessions live for milliseconds here: only a close that does not wake its
                // waiters leaves one waiting for seconds.
                if (steady_clock::now() - start > seconds(10)) fail("a waiter was not woken by the close");
                ++longWaits;
            }
        });
    // The long waiters need the closes of the last sessions to leave.
    while (openersDone.load() < 2) std::this_thread::sleep_for(milliseconds(10));
    for (auto& slot : pool)
        if (const SessionHandle handle = slot.exchange(0))
            if (const auto record = table.remove(handle)) tavimero::closeQueue(record->queue);
    for (auto& thread : threads) thread.join();

    if (table.size() != 0) fail("sessions left in the table");
    if (created.load() != destroyed.load()) fail("records not destroyed");
    std::printf("%s: %ld sessions opened and closed, %ld waits ended by a close\n", failed ? "FAILED" : "passed",
                created.load(), longWaits.load());
    return failed ? 1 : 0;
}
